/*
 * Runs the two backup dialogs of the server tab and moves the backup between the server and a
 * local file. The export checks the typed passwords, fetches the sealed data and only then asks
 * where to save it; the import reads and checks the file first, then asks for passwords and a
 * final confirmation before sending. Every early return leaves the remaining steps undone, so a
 * cancelled import sends nothing. Passwords are held in TTypedPasswords, whose destructor wipes
 * them on each way out.
 */
#include "clientform/server/serverbackup.h"

#include <QDate>
#include <QFileDialog>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientform/server/backuprules.h"
#include "clientform/shared/keepaliveprogress.h"
#include "clientform/shared/requestwait.h"
#include "clientform/shared/windowservices.h"
#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"
#include "kvnlang/utf8text.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "platform/atomicfile.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr const char* kCaption = "Sicherung";
// Label and pattern alternate, separated by bars; the open and the save dialog share this one
// list.
constexpr const char* kFileTypes = "KVN-Sicherung (*.kvn)|*.kvn|Alle Dateien|*.*";

void Fail(const std::string& text) {
    MessageDlgT(kCaption, text, TMsgDlgType::Error, mbOK);
}

// The passwords typed into a dialog, wiped when the dialog's work is done.
struct TTypedPasswords {
    std::vector<std::string> values;
    explicit TTypedPasswords(const QStringList& typed) {
        // Keeps the order of the input fields, so callers pick the passwords by index.
        for (const QString& text : typed) values.push_back(StdStr(text));
    }
    // Runs on every return of the dialog method, also after a failed check or a declined question.
    // References into values must therefore not outlive the object.
    ~TTypedPasswords() {
        for (std::string& value : values) Wipe(value);
    }
};

// Creates (or replaces) the file, for its owner's eyes only (it holds the server's key behind the
// backup password), and writes the data; false with the system's error text. A write that fails
// leaves what was written.
bool WriteBackupFile(const std::string& path, const std::string& data, std::string& error) {
    std::FILE* out = OpenPrivateFile(path);
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    // Saved at once, because the fclose that follows can overwrite errno.
    const int writeErrno = errno;
    // Buffered data may reach the disk only at fclose, so a full disk can show up here although
    // fwrite reported every byte. The file counts as written only if both succeeded.
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return true;
    // If the write itself went through, the failure is from fclose and errno is still its own;
    // otherwise the value saved after fwrite applies.
    error = std::strerror(written ? errno : writeErrno);
    return false;
}

// Only Failed comes with a system error text; for TooLarge and NotText the caller has its own
// message.
enum class TRead { Ok, TooLarge, NotText, Failed };

// Reads the whole file (others may go on reading and writing it); too large beyond the limit. A
// backup is the server's sealed text: a file that is not UTF-8 is some other file.
TRead ReadBackupFile(const std::string& path, std::string& data, std::string& error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return TRead::Failed;
    }
    // One byte past the limit tells a file that is too large, however its size was reported.
    data.assign(static_cast<size_t>(kMaxBackupFileBytes) + 1, '\0');
    // The buffer has its full size before the read, so no more than the limit plus one byte is
    // ever taken in, however large the file is.
    const size_t got = std::fread(data.data(), 1, data.size(), in);
    const bool failed = std::ferror(in) != 0;
    // Kept before fclose, which may change errno.
    const int readErrno = errno;
    std::fclose(in);
    // Cuts off the zero bytes of the unused buffer; without this they would be sent along as part
    // of the backup.
    data.resize(got);
    // A read error is reported before size and content are judged, since a partial read says
    // nothing about either.
    if (failed) {
        error = std::strerror(readErrno);
        return TRead::Failed;
    }
    if (!BackupFileSizeAllowed(static_cast<int64_t>(got))) return TRead::TooLarge;
    return IsUtf8(data) ? TRead::Ok : TRead::NotText;
}

// The chosen backup file to read; empty when the dialog was cancelled.
QString AskBackupFile(QWidget* owner) {
    QFileDialog dialog(owner, TQ("Sicherung auswählen"), QString(), FileFilterT(kFileTypes));
    // Lets the dialog accept only a single file that exists, so the import always starts from a
    // real path.
    dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
}

}  // namespace

TServerBackup::TServerBackup(TTechClient& client, TWindowServices& window)
    : client_(client), window_(window) {}

void TServerBackup::BackupExportDialog() {
    QStringList typed{QString(), QString(), QString()};
    if (!InputDialog(
            window_.DialogParent(), TQ("Sicherung exportieren"),
            TQ("Die Sicherung enthält alle Kunden mit ihren Schlüsseln, den Schlüssel des Servers ") +
                TQ("(Fingerabdruck) und die Technikerkonten. Sie wird mit einem eigenen Passwort "
                   "verschlüsselt - ohne dieses Passwort ") +
                TQ("ist sie wertlos, mit ihm hat man Zugriff auf alle Kunden. Datei und Passwort getrennt "
                   "und sicher aufbewahren."),
            {TQ("Dein eigenes Passwort (zur Bestätigung)"),
             TQ("Passwort für die Sicherung (mind. 8 Zeichen)"),
             TQ("Passwort für die Sicherung wiederholen")},
            typed, {true, true, true}))
        return;
    // Taken over before the checks, so that the wiping covers every return below. The order is
    // that of the fields: own password, backup password, repetition.
    const TTypedPasswords passwords(typed);
    typed.clear();
    const std::string& own = passwords.values[0];
    const std::string& backup = passwords.values[1];
    // Both password checks come before the request, so a typing mistake costs no transfer.
    if (backup != passwords.values[2])
        return Fail("Die beiden Passwörter für die Sicherung stimmen nicht überein.");
    if (!BackupPasswordLongEnough(backup))
        return Fail("Das Passwort für die Sicherung braucht mindestens 8 Zeichen.");
    std::string data, error;
    bool ok;
    {
        // The block ends the wait as soon as the answer is in, before an error message or the save
        // dialog opens.
        TRequestWait wait(window_);
        ok = client_.ExportBackup(own, backup, KeepAliveProgress(client_), data, error);
    }
    if (!ok) return Fail(T("Die Sicherung ist nicht gelungen: ") + error);
    const QDate today = QDate::currentDate();
    // The data is already in memory at this point; cancelling here drops it and leaves no file
    // behind.
    const QString path =
        window_.AskSavePath(TQ("Sicherung speichern"), TQ(kFileTypes),
                            QStr(ProposedBackupName(today.year(), today.month(), today.day())));
    if (path.isEmpty()) return;
    if (!WriteBackupFile(StdStr(path), data, error))
        return Fail(T("Die Datei konnte nicht geschrieben werden: ") + error);
    MessageDlgT(kCaption, T("Sicherung gespeichert:\r\n") + StdStr(path), TMsgDlgType::Information, mbOK);
}

void TServerBackup::BackupImportDialog() {
    const QString path = AskBackupFile(window_.DialogParent());
    if (path.isEmpty()) return;
    std::string data, error;
    // The file is checked before any password is asked for. This only establishes size and text
    // form; whether the content is a backup that the password opens is not decided here.
    switch (ReadBackupFile(StdStr(path), data, error)) {
        case TRead::TooLarge:
            return Fail("Die Datei ist zu groß für eine KVN-Sicherung.");
        case TRead::NotText:
            return Fail("Die Datei ist keine KVN-Sicherung (eine Sicherung ist eine Textdatei).");
        case TRead::Failed:
            return Fail(T("Die Datei konnte nicht gelesen werden: ") + error);
        case TRead::Ok:
            break;
    }
    QStringList typed{QString(), QString()};
    if (!InputDialog(
            window_.DialogParent(), TQ("Sicherung einspielen"),
            TQ("ACHTUNG: Das ERSETZT auf diesem Server alle Kunden, alle Technikerkonten und den ") +
                TQ("Schlüssel des Servers durch den Stand der Sicherung. Laufende Kundenverbindungen werden "
                   "getrennt, alle Techniker ") +
                TQ("abgemeldet. Danach gelten die Konten und der Fingerabdruck aus der Sicherung."),
            {TQ("Dein eigenes Passwort (zur Bestätigung)"), TQ("Passwort der Sicherung")}, typed,
            {true, true}))
        return;
    const TTypedPasswords passwords(typed);
    typed.clear();
    // mrNo is the preset answer, so replacing all customers and accounts takes a deliberate yes.
    if (MessageDlgT("Sicherung einspielen",
                    "Wirklich alle Kunden und Konten dieses Servers durch die Sicherung ersetzen?",
                    TMsgDlgType::Warning, mbYes | mbNo, mrNo) != mrYes)
        return;
    // The answer comes as a result message; the refresh tick shows it.
    client_.ImportBackup(passwords.values[0], passwords.values[1], data);
}

}  // namespace kvn
