#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace kvn {

enum class TMsgDlgType { Warning, Error, Information, Confirmation };

// Dialog results; the numbers are those of the classic modal results.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Button sets of the message dialog.
enum TMsgDlgButton { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
using TMsgDlgButtons = int;

// The standard message dialog over the active window; caption and text are translated here,
// the button captions too, and the text is shown as plain text. Returns the modal result of the
// button pressed. Where "Ja" is the risky answer, pass mrNo as defaultResult so that Return
// alone cannot give it.
int MessageDlgT(const std::string& caption, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                int defaultResult = mrNone);

// A question with caller-made buttons: (caption already translated, result) pairs. Return
// presses the button with defaultResult, else the first. Escape or closing gives the result of
// a button whose result is mrCancel, else of one with mrNo, else mrCancel.
int QuestionDlgT(const std::string& caption, const std::string& text, TMsgDlgType type,
                 const std::vector<std::pair<QString, int>>& buttons, int defaultResult = mrNone);
// The same with caption and text as given, past the translation table.
int QuestionDlgPlain(const QString& caption, const QString& text, TMsgDlgType type,
                     const std::vector<std::pair<QString, int>>& buttons, int defaultResult = mrNone);

}  // namespace kvn
