/*
 * Shows log lines in a read-only, dark, fixed-width text view and bounds their number. The
 * constructor sets the look and turns wrapping off; AddLines translates and appends a batch, cuts
 * the oldest lines beyond kMaxLines and leaves the view at the newest one.
 */
#include "clientform/window/logpanel.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "kvnui/qtext.h"
#include "techclient/formatting.h"

namespace kvn {

TLogPanel::TLogPanel(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("memLog"));
    setAccessibleName(TQ("Meldungen"));  // a screen reader names the panel, not only its text
    setReadOnly(true);
    // One log line stays one visual line; the trimming in AddLines counts on that when it moves
    // the cursor down line by line.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumHeight(40);
    QFont font = QFontDatabase::families().contains(QStringLiteral("Consolas"))
                     ? QFont(QStringLiteral("Consolas"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(0x1F, 0x23, 0x29));
    pal.setColor(QPalette::Text, QColor(0xC9, 0xD1, 0xD9));
    setPalette(pal);
}

void TLogPanel::AddLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    setUpdatesEnabled(false);
    // Lines the panel would drop at once are not added at all.
    const size_t most = kMaxLines;
    // A batch of 2500 lines starts at index 500, one of 30 at index 0.
    const size_t first = lines.size() > most ? lines.size() - most : 0;
    for (size_t i = first; i < lines.size(); ++i) appendPlainText(QStr(TranslateLogLine(lines[i])));
    QTextDocument* doc = document();
    if (doc->blockCount() > kMaxLines) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::Start);
        // With 2030 blocks the selection spans the first 30 lines with their line ends, so 2000
        // remain.
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, doc->blockCount() - kMaxLines);
        cursor.removeSelectedText();
    }
    moveCursor(QTextCursor::End);
    setUpdatesEnabled(true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace kvn
