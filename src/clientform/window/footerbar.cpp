/*
 * Paints a thin strip of fixed height with one muted, right-aligned label, whose text can be
 * replaced on each refresh tick at little cost.
 */
#include "clientform/window/footerbar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"

namespace kvn {

TFooterBar::TFooterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlFooter"));
    setFixedHeight(24);
    // A child widget does not paint its own background unless told to; without this the palette
    // colour set below would not show.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xEC, 0xEE, 0xF1));
    setPalette(background);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 18, 0);
    label_ = PlainLabel(QString(), this);
    label_->setObjectName(QStringLiteral("lblFooter"));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, colors::kMutedText);
    label_->setPalette(pal);
    layout->addWidget(label_);
}

void TFooterBar::SetText(const QString& text) {
    if (label_->text() != text) label_->setText(text);
}

}  // namespace kvn
