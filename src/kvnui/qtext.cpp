#include "kvnui/qtext.h"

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

}  // namespace kvn
