/*
 * Makes labels and tooltips that show markup characters literally. A label made without a parent
 * belongs to the caller.
 */
#include "kvnui/plaintext.h"

#include <QLabel>
#include <QTextDocument>

namespace kvn {

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // pre-wrap keeps line breaks and runs of spaces, which HTML would fold.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace kvn
