/*
 * Shows message boxes and turns the pressed button into a modal result. The entry points form a
 * chain: the flag version makes a list of labelled results, the next translates caption and text,
 * and the last builds the box. Default and escape buttons are therefore decided in one place for
 * all of them.
 */
#include "kvnui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "kvnui/qtext.h"

namespace kvn {

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::Warning:
            return QMessageBox::Warning;
        case TMsgDlgType::Error:
            return QMessageBox::Critical;
        case TMsgDlgType::Information:
            return QMessageBox::Information;
        case TMsgDlgType::Confirmation:
            return QMessageBox::Question;
    }
    // Reached only by a value outside the enumeration; with no default case in the switch,
    // compilers can warn when a new type is not handled.
    return QMessageBox::NoIcon;
}

// Runs the box and maps the clicked button to its result.
int RunBox(QMessageBox& box, const std::vector<std::pair<QAbstractButton*, int>>& results) {
    box.exec();
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button) return result;
    // If the box ends with none of the listed buttons as the clicked one, the answer is the same
    // as for a cancel button.
    return mrCancel;
}

}  // namespace

int MessageDlgT(const std::string& caption, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                int defaultResult) {
    // The order of this table, not that of the flags, is the order in which buttons are added:
    // mbNo | mbYes still gives "Ja" before "Nein".
    const std::pair<TMsgDlgButton, std::pair<const char*, int>> table[] = {
        {mbYes, {"Ja", mrYes}},
        {mbNo, {"Nein", mrNo}},
        {mbOK, {"OK", mrOk}},
        {mbCancel, {"Abbrechen", mrCancel}}};
    std::vector<std::pair<QString, int>> chosen;
    for (const auto& [flag, button] : table)
        if (buttons & flag) chosen.emplace_back(TQ(button.first), button.second);
    // A set without a known flag still gets one button, so the user can answer the box.
    if (chosen.empty()) chosen.emplace_back(TQ("OK"), mrOk);
    return QuestionDlgT(caption, text, type, chosen, defaultResult);
}

int QuestionDlgT(const std::string& caption, const std::string& text, TMsgDlgType type,
                 const std::vector<std::pair<QString, int>>& buttons, int defaultResult) {
    return QuestionDlgPlain(TQ(caption), TQ(text), type, buttons, defaultResult);
}

int QuestionDlgPlain(const QString& caption, const QString& text, TMsgDlgType type,
                     const std::vector<std::pair<QString, int>>& buttons, int defaultResult) {
    QMessageBox box(IconOf(type), caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);  // texts often carry what a server or the network said
    std::vector<std::pair<QAbstractButton*, int>> results;
    QPushButton* escape = nullptr;
    for (const auto& [label, result] : buttons) {
        QPushButton* button =
            box.addButton(label, result == mrCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        // The first button becomes the default and a later match replaces it: with "Ja", "Nein"
        // and mrNo, "Ja" is set first and then gives way to "Nein".
        if (results.empty() || result == defaultResult) box.setDefaultButton(button);
        // A cancel button takes this role even from a "no" button found earlier, while "no" takes
        // it only if nothing has it yet. With "Ja", "Nein", "Abbrechen" it passes from "Nein" to
        // "Abbrechen".
        if (result == mrCancel || (result == mrNo && !escape)) escape = button;
        results.emplace_back(button, result);
    }
    if (escape) box.setEscapeButton(escape);
    return RunBox(box, results);
}

}  // namespace kvn
