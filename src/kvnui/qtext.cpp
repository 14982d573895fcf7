/*
 * Converts between UTF-8 strings and QString and builds Qt file filters. TQ and FileFilterT
 * translate first and convert afterwards.
 */
#include "kvnui/qtext.h"

#include <QStringList>

#include "kvnlang/kvnlang.h"

namespace kvn {

QString QStr(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string StdStr(const QString& text) {
    return text.toUtf8().toStdString();
}

QString TQ(const std::string& german) {
    return QStr(T(german));
}

QString FileFilter(const QString& list) {
    const QStringList parts = list.split('|');
    QStringList filters;
    // Names and patterns alternate; a last name without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // The patterns in the name are cut off because they are added again below, from the first
        // " (" on.
        if (const qsizetype open = name.indexOf(QStringLiteral(" (")); open >= 0) name.truncate(open);
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ').replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filters << name + QStringLiteral(" (") + patterns + ')';
    }
    return filters.join(QStringLiteral(";;"));
}

QString FileFilterT(const char* list) {
    return FileFilter(TQ(list));
}

}  // namespace kvn
