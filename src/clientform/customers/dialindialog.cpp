/*
 * Finds the dial-in tunnels still open and lets the user end some of them before the client goes.
 * ConfirmOpenDialIns collects one entry per tunnel from the client's targets, AskOpenDialIns shows
 * them and returns the ticked tunnel ids, and the first function then sends the disconnects. Its
 * result tells the caller whether to go on leaving.
 */
#include "clientform/customers/dialindialog.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <algorithm>

#include "clientform/shared/windowservices.h"

#include "kvnui/dialogs.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

int AskOpenDialIns(QWidget* owner, const QString& reason, const std::vector<TOpenDialIn>& entries,
                   std::vector<int>& ticked) {
    QDialog dialog(owner);
    dialog.setWindowTitle(TQ("Offene Dial-In-Verbindungen"));
    dialog.setAutoFillBackground(true);
    QPalette pal = dialog.palette();
    pal.setColor(QPalette::Window, Qt::white);
    dialog.setPalette(pal);

    const QString text =
        TQ("Diese Dial-In-Verbindungen sind noch offen. Sie bleiben bestehen, auch wenn dieser Client ") +
        reason +
        TQ(" - bis sie jemand trennt oder ihre Höchstdauer abläuft. Angehakt sind die Kunden, die du in "
           "dieser Sitzung ") +
        TQ("geöffnet hast; die übrigen nutzt vielleicht ein anderer Techniker.");
    auto* label = PlainLabel(text, &dialog);
    label->setGeometry(16, 14, 488, 70);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* list = new QListWidget(&dialog);
    // Each row takes 26 pixels, up to a limit of 200. Three entries give 90, which puts the
    // buttons at 196 and makes the dialog 238 high; from eight entries on, the list has to scroll.
    const int listHeight = std::min(200, 26 * static_cast<int>(entries.size()) + 12);
    list->setGeometry(16, 90, 488, listHeight);
    for (const TOpenDialIn& entry : entries) {
        auto* item = new QListWidgetItem(
            entry.openedHere ? entry.customer + TQ("   (von dir geöffnet)") : entry.customer, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.openedHere ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, 26));
    }

    const int buttonsTop = 90 + listHeight + 16;
    auto addButton = [&](const char* caption, int left, int width, int result) {
        auto* button = new QPushButton(TQ(caption), &dialog);
        button->setGeometry(left, buttonsTop, width, 28);
        // The result is captured by value because addButton has long returned when the click
        // comes.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, result] { dialog.done(result); });
        return button;
    };
    addButton("Angehakte trennen", 16, 160, mrYes)->setDefault(true);
    addButton("Nichts trennen", 184, 130, mrNo);
    addButton("Abbrechen", 406, 98, mrCancel);
    dialog.setFixedSize(520, buttonsTop + 42);

    const int result = dialog.exec();
    // Emptied for every outcome, so a cancelled dialog leaves no old ids behind. The list is not
    // sorted, so item i still belongs to entries[i].
    ticked.clear();
    if (result == mrYes)
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ticked.push_back(entries[static_cast<size_t>(i)].tid);
    // Closing the window or pressing Escape gives a result of QDialog's own, which counts here as
    // cancel.
    return result == mrYes || result == mrNo ? result : mrCancel;
}

bool ConfirmOpenDialIns(TTechClient& client, TWindowServices& window, const QStringList& openedCustomers,
                        const QString& reason) {
    if (!window.LoggedIn()) return true;
    std::vector<TOpenDialIn> entries;
    for (const TTargetInfo& t : client.GetTargets()) {
        if (t.mode != "dialin") continue;
        // Several targets can share one tunnel, which must be offered and disconnected once. The
        // first target found supplies the customer name.
        if (std::any_of(entries.begin(), entries.end(), [&](const TOpenDialIn& e) { return e.tid == t.tid; }))
            continue;
        entries.push_back({t.tid, QStr(t.customer), openedCustomers.contains(QStr(t.customer))});
    }
    if (entries.empty()) return true;
    std::vector<int> ticked;
    const int result = AskOpenDialIns(window.DialogParent(), reason, entries, ticked);
    // Declining to disconnect still lets the caller leave; only cancelling makes it stay.
    if (result == mrNo) return true;
    if (result != mrYes) return false;
    for (int tid : ticked) client.DisconnectTunnel(tid);
    // Blocks the calling thread for 400 ms between the disconnect requests and the caller's next
    // step, and is skipped when nothing was ticked.
    if (!ticked.empty()) QThread::msleep(400);
    return true;
}

}  // namespace kvn
