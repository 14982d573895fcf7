/*
 * Replaces the texts of a form and its controls by their translations. TranslateComponents handles
 * the form itself and passes each descendant to TranslateControl, which finds the texts by the
 * control's class. The text on the control is the key for the lookup, so it must still be German
 * at that point.
 */
#include "kvnui/translatecomponents.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include "kvnlang/kvnlang.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvntile.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

QString Tr(const QString& text) {
    return text.isEmpty() ? text : TQ(StdStr(text));
}

void TranslateControl(QWidget* w) {
    // Returns before the tooltip line, so the hints of these fields stay as they are too.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) return;
    w->setToolTip(Tr(w->toolTip()));
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Tr(label->text()));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(Tr(button->text()));
    if (auto* button = qobject_cast<TKvnButton*>(w)) button->SetCaption(Tr(button->Caption()));
    if (auto* tile = qobject_cast<TKvnTile*>(w)) tile->SetCaption(Tr(tile->Caption()));
    if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(Tr(group->title()));
    if (auto* pages = qobject_cast<QTabWidget*>(w))
        for (int i = 0; i < pages->count(); ++i) pages->setTabText(i, Tr(pages->tabText(i)));
    if (auto* list = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < list->count(); ++i) list->item(i)->setText(Tr(list->item(i)->text()));
}

}  // namespace

void TranslateComponents(QWidget* form) {
    if (!IsEnglish()) return;
    form->setWindowTitle(Tr(form->windowTitle()));
    form->setToolTip(Tr(form->toolTip()));
    // findChildren searches all levels, so controls inside nested panels are included.
    for (QWidget* child : form->findChildren<QWidget*>()) TranslateControl(child);
}

}  // namespace kvn
