/*
 * Checks the server's offer of a newer client, asks the technician and replaces the program's
 * files while it runs. Check filters the offer and passes the same copy on to Install, which first
 * downloads every differing file as ".neu" and only then swaps them in, keeping the old ones as
 * ".alt". Until the swap begins, the installed files are untouched; if the download or the swap
 * fails, Undo cleans up and Fail tells the user. The item list ties these steps together, since
 * the ".neu" and ".alt" names derive from each item's target. Progress processes GUI messages
 * during the download, so other window code can run in between.
 */
#include "clientform/update/clientupdate.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "clientform/shared/hourglass.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/filltext.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/qtext.h"
#include "kvnupdate/installlayout.h"
#include "kvnupdate/versions.h"
#include "platform/atomicfile.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "techclient/techclient.h"

namespace kvn {

namespace fs = std::filesystem;

namespace {

constexpr char kCaption[] = "Aktualisierung";
// Used while the program folder is being determined and the files downloaded, when a folder
// without write access can refuse the ".neu" files; a failed swap uses the shorter text below.
constexpr char kFailedWithHint[] =
    "Die Aktualisierung ist nicht gelungen:\r\n\r\n%s\r\n\r\nDer Client läuft unverändert weiter. Liegt er "
    "in einem "
    "Ordner ohne Schreibrecht (z. B. unter „Programme“), bitte in einen eigenen Ordner legen oder einmal als "
    "Administrator starten.";
constexpr char kFailed[] =
    "Die Aktualisierung ist nicht gelungen:\r\n\r\n%s\r\n\r\nDer Client läuft unverändert weiter.";

// Compares byte by byte, so "Client.EXE" equals "client.exe". The cast matters because
// std::tolower is undefined for negative values, which bytes above 127 have where char is signed.
bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A dangling link counts as existing too, so the swap moves it aside like a file.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool Rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// Failure is ignored on purpose: callers also use this for files that may not be there.
void Remove(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A downloaded file takes the mode of the file it replaces, a new one that of the executable, so
// the swapped-in program can be started.
void TakeMode(const std::string& file, const std::string& target, const std::string& exe) {
    // Errors end here without a report; the downloaded file then keeps the mode it was created
    // with.
    std::error_code ec;
    const fs::file_status from = fs::status(Exists(target) ? target : exe, ec);
    if (!ec) fs::permissions(file, from.permissions(), fs::perm_options::replace, ec);
}

// What makes an offer the same one again. It is asked about or refused once per run; the same
// version offered otherwise (signed now, say) is looked at anew.
std::string OfferIdentity(const TUpdateOffer& offer) {
    // Joins version, main file and one "sha size name" line per file. The order of the files
    // counts, so the same files listed differently make a new identity.
    std::string identity = offer.version + '\n' + offer.main;
    for (const TUpdateFile& f : offer.files)
        identity += '\n' + f.sha + ' ' + std::to_string(f.size) + ' ' + f.name;
    return identity;
}

}  // namespace

// One offered file and where it goes. An item that is not needed already has the offered content
// and is passed over by download, swap and undo alike.
struct TClientUpdate::TItem {
    TUpdateFile file;
    std::string target;
    bool needed = false;
    bool added = false;  // swapped in where no file was
};

TClientUpdate::TClientUpdate(TTechClient& client, TWindowServices& window, const TLocalSettings& local)
    : client_(client), window_(window), local_(local) {
    // These are defaults: Hooks is public and read at each use, so a replacement put in after
    // construction takes effect.
    Hooks.ExecutablePath = [] { return ExecutablePath(); };
    Hooks.Start = [](const std::string& exe, const std::string& dir, std::string& error) {
        return StartProcess(exe, {}, dir, error);
    };
    Hooks.Quit = [this] { window_.EndProgram(); };
}

// Returns silently when there is no version, when this offer was already dealt with, or when its
// version is not higher than the running one.
void TClientUpdate::Check() {
    const TUpdateOffer offer = client_.ClientUpdateOffer();
    const std::string identity = OfferIdentity(offer);
    if (offer.version.empty() || identity == checkedOffer_ ||
        CompareVersions(offer.version, ClientVersion()) <= 0)
        return;
    // Set before the checks and dialogs, so an offer found faulty or declined counts as dealt
    // with, and a login during an open dialog does not ask again.
    checkedOffer_ = identity;
    offeredVersion_ = offer.version;
    const std::vector<std::string> keys = TrustedPublisherKeys(local_.Values.PublisherKey);
    std::string fault = OfferShapeFault(offer);
    // The shape is checked first because the signature check already downloads a file. Without
    // keys the signature is not looked at, and the question below carries a warning instead.
    if (fault.empty() && !keys.empty()) fault = SignatureFault(offer, keys);
    if (!fault.empty()) {
        window_.AddLogLines(
            {FillText(T("Aktualisierung auf %s nicht angeboten: %s"), {offer.version, fault})});
        return;
    }
    // The package manager owns a packaged client's files: say what is new, swap nothing.
    if (InstalledByPackage(Hooks.ExecutablePath())) {
        MessageDlgT(kCaption,
                    FillText(T("Auf dem KVN-Server liegt eine neuere Fassung des KVN-Clients bereit."
                               "\r\n\r\nInstalliert:   %s\r\nNeu:              %s\r\n\r\nDieser Client "
                               "ist über die Paketverwaltung des Systems installiert und wird auch über sie "
                               "aktualisiert (Paket kvn-client)."),
                             {ClientVersion(), offer.version}),
                    TMsgDlgType::Information, mbOK);
        return;
    }
    std::string question = FillText(T("Auf dem KVN-Server liegt eine neuere Fassung des KVN-Clients bereit."
                                      "\r\n\r\nInstalliert:   %s\r\nNeu:              %s\r\n\r\nJetzt "
                                      "aktualisieren? Der Client startet danach neu."),
                                    {ClientVersion(), offer.version});
    // Nothing vouches for the files but the server itself: the technician decides, No first.
    if (keys.empty())
        question += "\r\n\r\n" + T("Achtung: Diese Fassung ist nicht vom Herausgeber signiert. Nur mit "
                                   "„Ja“ bestätigen, wenn sie sicher aus eurer eigenen Quelle stammt.");
    if (MessageDlgT(kCaption, question, TMsgDlgType::Confirmation, mbYes | mbNo,
                    keys.empty() ? mrNo : mrNone) != mrYes)
        return;
    Install(offer);
}

std::string TClientUpdate::SignatureFault(const TUpdateOffer& offer, const std::vector<std::string>& keys) {
    // The signature travels as an ordinary entry of the offer's own file list.
    const auto entry = std::find_if(offer.files.begin(), offer.files.end(),
                                    [](const TUpdateFile& f) { return f.name == kSignatureFileName; });
    if (entry == offer.files.end())
        return T("kvnclient.sig fehlt – die Fassung ist nicht vom Herausgeber signiert.");
    // The format has a fixed size, so a wrong one is refused before anything is downloaded.
    if (entry->size != kSignatureFileSize) return T("Die Signaturdatei kvnclient.sig ist ungültig.");
    // A fresh file of this program's own, so nothing planted under a known name is read.
    std::string path, error, content;
    if (!WriteTempFile("kvnclient-sig-", "", path, error))
        return T("Die Signatur ließ sich nicht laden:") + " " + error;
    const bool loaded =
        client_.DownloadFile(*entry, path, nullptr, 0, entry->size, error) && ReadWholeFile(path, content);
    // Removed before the result is looked at, so success and failure both clean up the temporary
    // file.
    Remove(path);
    if (!loaded) return T("Die Signatur ließ sich nicht laden:") + " " + error;
    const std::string signature = SignatureOfFile(content);
    if (signature.empty()) return T("Die Signaturdatei kvnclient.sig ist ungültig.");
    if (!SignedByAny(offer, signature, keys))
        return T("Die Signatur passt nicht zu den angebotenen Dateien oder stammt nicht vom Herausgeber.");
    return {};
}

void TClientUpdate::Install(const TUpdateOffer& offer) {
    const std::string& version = offer.version;
    // Progress takes the version for its banner from here, so it has to be set before the download
    // starts.
    updateVersion_ = version;
    window_.ShowProgressBanner(QStr(FillText(T("KVN-Client %s wird geladen …"), {version})), 0);
    // Read now: once the executable is moved aside the system names the ".alt" file.
    const std::string exe = Hooks.ExecutablePath();
    const std::string dir = fs::path(exe).parent_path().string();
    if (exe.empty() || dir.empty())  // never the working folder instead
        return Fail(kFailedWithHint, T("Der Ordner des laufenden Programms ist nicht bekannt."));

    std::vector<TItem> items;
    int64_t total = 0;
    for (const TUpdateFile& file : offer.files) {
        // The main file goes to the running executable's path whatever that is called: started as
        // "my.exe", the program is replaced as "my.exe" even if the offer names it differently.
        // Other files keep their offered names in the same folder.
        TItem item{file, SameAsciiNoCase(file.name, offer.main) ? exe : JoinPath(dir, file.name)};
        item.needed = FileSha256Hex(item.target) != file.sha;
        // Only files to be fetched count towards the total, so files that already match do not
        // distort the percentage.
        if (item.needed) total += file.size;
        items.push_back(std::move(item));
    }

    std::string error;
    bool downloaded = true;
    {
        // The block ends before any message box appears, so the user does not answer one under the
        // hourglass.
        THourglass hourglass;
        window_.BeginTransfer();
        int64_t done = 0;
        for (const TItem& item : items) {
            if (!item.needed) continue;
            const std::string neu = item.target + ".neu";
            downloaded = client_.DownloadFile(
                item.file, neu, [this](int64_t received, int64_t all) { return Progress(received, all); },
                done, total, error);
            if (!downloaded) break;
            TakeMode(neu, item.target, exe);
            // With files of 3 MB and 1 MB to fetch, the second download is called with done at 3
            // MB and total at 4 MB.
            done += item.file.size;
        }
        // Reached after a break as well, so a failed or cancelled download also releases the
        // window.
        window_.EndTransfer();
    }
    if (!downloaded) {
        // Nothing is swapped yet, so a count of 0 leaves the installed files alone and only clears
        // the ".neu" files.
        Undo(items, 0);
        return Fail(kFailedWithHint, error);
    }

    window_.ShowProgressBanner(
        QStr(FillText(T("KVN-Client %s wird installiert – der Client startet gleich neu …"), {version})),
        100);
    // Lets the banner paint now, since the swap below runs without processing messages.
    QApplication::processEvents();
    // Counts the leading items that are in place, including those that needed nothing. If the
    // second of three fails, it stays at 1: items[1] is the culprit and items[0] is what Undo
    // reverts.
    size_t swapped = 0;
    for (TItem& item : items) {
        if (!item.needed) {
            ++swapped;
            continue;
        }
        const std::string alt = item.target + ".alt";
        // Undo restores whatever ".alt" it finds for a swapped item, so one left by an earlier
        // update has to go first.
        Remove(alt);
        const bool hadTarget = Exists(item.target);
        // Windows allows renaming a running executable but not overwriting it, hence the move
        // aside before the new file takes the name.
        if (hadTarget && !Rename(item.target, alt)) break;
        if (!Rename(item.target + ".neu", item.target)) {
            // This item is not counted in swapped, so Undo would not restore it; it has to be put
            // back here.
            if (hadTarget) Rename(alt, item.target);
            break;
        }
        item.added = !hadTarget;
        ++swapped;
    }
    if (swapped < items.size()) {
        const std::string name = fs::path(items[swapped].target).filename().string();
        Undo(items, swapped);
        return Fail(kFailed, T("Die Datei") + " " + name + " " + T("lässt sich nicht ersetzen."));
    }

    // Must come before the start, so that the local ports are free when the new program wants
    // them.
    client_.Disconnect();
    std::string startError;
    // A failed start reverts nothing: the new files stay in place, the user is told, and Quit
    // follows either way.
    if (!Hooks.Start(exe, dir, startError))
        MessageDlgT(kCaption,
                    T("Die neue Fassung ist eingespielt, ließ sich aber nicht starten (") + startError +
                        T("). Bitte den Client von Hand starten."),
                    TMsgDlgType::Warning, mbOK);
    Hooks.Quit();
}

void TClientUpdate::Undo(const std::vector<TItem>& items, size_t swapped) {
    for (size_t i = 0; i < swapped && i < items.size(); ++i) {
        const std::string alt = items[i].target + ".alt";
        // An added file had no predecessor, so undoing it means deleting it.
        if (items[i].added) Remove(items[i].target);
        // An item that needed nothing may still have an ".alt" from an earlier update; restoring
        // that would replace a current file with an old one.
        if (!items[i].needed || !Exists(alt)) continue;
        Remove(items[i].target);
        Rename(alt, items[i].target);
    }
    // Runs over all items, not just the swapped ones, because the download may have left ".neu"
    // files for the rest.
    for (const TItem& item : items)
        if (item.needed) Remove(item.target + ".neu");
}

void TClientUpdate::Fail(const std::string& pattern, const std::string& error) {
    window_.HideProgressBanner();
    MessageDlgT(kCaption, FillText(T(pattern), {error}), TMsgDlgType::Error, mbOK);
}

bool TClientUpdate::Progress(int64_t received, int64_t total) {
    int percent = 0;
    QString footer, banner;
    // Without a usable total there is no percentage, and the division below would be by zero.
    if (total < 1) {
        footer = QStringLiteral(" ") + TQ("Aktualisierung wird geladen ...");
        banner = QStr(FillText(T("KVN-Client %s wird geladen …"), {updateVersion_}));
    } else {
        // Rounds down: 1572864 of 4194304 bytes give 37, and the banner shows 37 % with 1.5 of 4.0
        // MB.
        percent = static_cast<int>(received * 100 / total);
        footer = QStringLiteral(" ") +
                 QStr(FillText(T("Aktualisierung wird geladen ...  %d %%"), {std::to_string(percent)}))
                     .replace(QStringLiteral("%%"), QStringLiteral("%"));
        banner = QString::asprintf(T("KVN-Client %s wird geladen …   %d %%   (%.1f von %.1f MB)").c_str(),
                                   updateVersion_.c_str(), percent, static_cast<double>(received) / 1048576.0,
                                   static_cast<double>(total) / 1048576.0);
    }
    window_.SetFooterText(footer);
    window_.ShowProgressBanner(banner, percent);
    client_.Poll();
    QApplication::processEvents();
    // Asked after the messages are processed, so a cancel among them stops the download at this
    // very step.
    return !window_.TransferCancelled();
}

}  // namespace kvn
