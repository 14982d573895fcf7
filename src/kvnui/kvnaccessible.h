#pragma once

#include <QString>

class QWidget;

namespace kvn {

// Makes the client's own controls known to screen readers: buttons and tiles as push buttons,
// the tab bar with a page tab per tab, the grid as a table of rows that offer the row actions.
// Every such control calls it when made; the first call registers the interfaces with Qt.
void InstallAccessibleFactory();

// Tells a screen reader that the focus moved to the control's child (a tab, a row) while the
// control has the keyboard focus; nothing when no assistive tool listens.
void AnnounceFocusedChild(QWidget* control, int child);

// Tells a screen reader that the control's name changed (a new caption, a new count).
void AnnounceNameChange(QWidget* control);

// The name a screen reader gives a button: its caption, or its tooltip when the caption is only a
// symbol (an icon-only button).
QString ButtonName(const QString& caption, const QWidget& button);

}  // namespace kvn
