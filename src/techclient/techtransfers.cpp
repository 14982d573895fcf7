/*
 * Fetches files from the server piece by piece, checks them, and moves settings backups in both
 * directions. A transfer clears its mailbox, drains the shared event, sends a request and then
 * waits in short steps until the Take method for that kind of answer has filled the mailbox from
 * the reader thread. The mailboxes are guarded by the lock, while the event merely wakes the
 * waiter, so the arrived flag decides whether an answer is there. DownloadFile owns the file on
 * disk and judges the finished result; ReceiveFile runs the request loop that fills it.
 */
#include "techclient/techtransfers.h"

#include <cerrno>
#include <system_error>

#include "kvncryptb/base64.h"
#include "kvnlang/kvnlang.h"
#include "platform/atomicfile.h"
#include "techclient/jsonread.h"

namespace kvn {

namespace {

// Folds A to Z and nothing else: "Setup.EXE" equals "setup.exe", but names differing in the case
// of a non-ASCII letter stay different.
bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The error number comes in as a value, so the translation calls in here cannot disturb the errno
// the caller read.
std::string CannotWrite(const std::string& path, int err) {
    return T("Die Datei") + " " + path + " " + T("kann nicht geschrieben werden (") +
           std::error_code(err, std::generic_category()).message() + ").";
}

// Returns the untranslated text; callers pass it through T when they report it.
const std::string& ConnectionBroken() {
    static const std::string text = "Die Verbindung zum Server ist abgebrochen.";
    return text;
}

}  // namespace

TTechTransfers::TTechTransfers(std::function<bool()> loggedIn, TSend send, TWaits waits)
    : loggedIn_(std::move(loggedIn)), send_(std::move(send)), waits_(waits) {}

void TTechTransfers::TakeChunk(const nlohmann::json& message) {
    TChunk chunk;
    chunk.arrived = true;
    chunk.name = JStr(message, "name");
    chunk.off = JInt64(message, "off", -1);
    // Decoding is done before the lock is taken, so the waiting thread is held up just for the
    // move into the mailbox.
    Base64Decode(JStr(message, "data"), chunk.data);
    chunk.error = JStr(message, "error");
    chunk.eof = JBool(message, "eof");
    {
        std::lock_guard lock(lock_);
        chunk_ = std::move(chunk);
    }
    // Signalled after the mailbox is filled and unlocked, so a woken waiter finds the chunk there.
    reply_.Set();
}

void TTechTransfers::TakeBackup(const nlohmann::json& message) {
    {
        std::lock_guard lock(lock_);
        backup_ = {true, JStr(message, "data"), JStr(message, "error")};
    }
    reply_.Set();
}

bool TTechTransfers::TakeArrivedChunk(TChunk& chunk) {
    // The result of the wait is not needed: a backup message sets the same event, so the flag
    // below is what counts.
    reply_.Wait(static_cast<uint32_t>(waits_.StepMs));
    std::lock_guard lock(lock_);
    if (!chunk_.arrived) return false;
    chunk = std::move(chunk_);
    // Emptied after the move, so the same chunk cannot be taken twice.
    chunk_ = {};
    return true;
}

bool TTechTransfers::DownloadFile(const TUpdateFile& file, const std::string& path,
                                  const TProgressCallback& progress, int64_t base, int64_t total,
                                  std::string& error) {
    if (file.size > kMaxCheckedFileSize) {  // its checksum could not be checked
        error = T("Die Datei " + file.name + " ist größer als 64 MiB.");
        return false;
    }
    // A partial file is made new: a link planted at its name is never followed.
    std::FILE* out = CreateFreshFile(path, 0644);
    if (!out) {
        error = CannotWrite(path, errno);
        return false;
    }
    bool ok = ReceiveFile(file, out, path, progress, base, total, error);
    // Closing writes out what is still buffered, so a full disk may show up here first. An error
    // already reported by ReceiveFile is kept.
    if (std::fclose(out) != 0 && ok) {
        error = CannotWrite(path, errno);
        ok = false;
    }
    // The checksum is read back from disk, which is why the file has to be closed first. The
    // comparison is exact, including the letter case of the hex digits.
    if (ok && FileSha256Hex(path) != file.sha) {
        error = T("Die Pruefsumme von") + " " + file.name + " " + T("stimmt nicht.");
        ok = false;
    }
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool TTechTransfers::ReceiveFile(const TUpdateFile& file, std::FILE* out, const std::string& path,
                                 const TProgressCallback& progress, int64_t base, int64_t total,
                                 std::string& error) {
    int64_t offset = 0;
    for (bool end = false; !end;) {
        if (!loggedIn_()) {
            error = T(ConnectionBroken());
            return false;
        }
        {
            std::lock_guard lock(lock_);
            chunk_ = {};
        }
        // Uses up a signal left by an earlier answer, which would otherwise end the first wait
        // step early.
        reply_.Wait(0);
        // One chunk is requested at a time, starting at the bytes already written; the next
        // request waits until this one is stored.
        if (!send_({{"mt", kind_}, {"name", file.name}, {"off", offset}})) {
            error = T(ConnectionBroken());
            return false;
        }
        TChunk chunk;
        for (int64_t waited = 0;;) {
            const bool arrived = TakeArrivedChunk(chunk);
            // Counts a full step even when the event ended it early. With the default waits, a
            // silent server is given up after 30000 / 250 = 120 steps.
            waited += waits_.StepMs;
            // Called even when the chunk has just arrived, so cancelling works on a fast
            // connection too. The offset does not yet include that chunk.
            if (progress && !progress(base + offset, total)) {
                error = T("Abgebrochen.");
                return false;
            }
            if (arrived) break;
            if (waited >= waits_.ChunkMs || !loggedIn_()) {
                error = T("Der Server antwortet nicht.");
                return false;
            }
        }
        if (!chunk.error.empty()) {
            error = T("Server:") + " " + T(chunk.error);
            return false;
        }
        const int64_t length = static_cast<int64_t>(chunk.data.size());
        // A late answer to another request fails on name or offset, and a missing offset reads as
        // -1, which matches none. An empty chunk is accepted just at the end, since otherwise the
        // loop would ask for the same offset again. With 900 of 1000 bytes stored, a chunk of 101
        // bytes is refused before it is written.
        if (!SameAsciiNoCase(chunk.name, file.name) || chunk.off != offset || (length == 0 && !chunk.eof) ||
            offset + length > file.size) {
            error = T("Unerwartete Antwort des Servers.");
            return false;
        }
        if (length > 0 && std::fwrite(chunk.data.data(), 1, chunk.data.size(), out) != chunk.data.size()) {
            error = CannotWrite(path, errno);
            return false;
        }
        offset += length;
        end = chunk.eof;
    }
    // The server may signal the end too early; an empty file passes with a single empty end chunk.
    if (offset != file.size) {
        error = T("Die Datei") + " " + file.name + " " + T("ist unvollstaendig angekommen.");
        return false;
    }
    return true;
}

bool TTechTransfers::DownloadAppPackage(const TUpdateFile& file, const std::string& path,
                                        const TProgressCallback& progress, std::string& error) {
    // Puts the kind back on each way out of the function, whether the download succeeds or fails.
    struct TKindBack {
        std::string& kind;
        ~TKindBack() { kind = "upd-get"; }
    } back{kind_};
    kind_ = "app-get";
    return DownloadFile(file, path, progress, 0, file.size, error);
}

bool TTechTransfers::ExportBackup(const std::string& password, const std::string& backupPassword,
                                  const TProgressCallback& progress, std::string& data, std::string& error) {
    data.clear();
    {
        std::lock_guard lock(lock_);
        backup_ = {};
    }
    reply_.Wait(0);
    if (!send_({{"mt", "backup-export"}, {"password", password}, {"pass", backupPassword}})) {
        error = T(ConnectionBroken());
        return false;
    }
    TBackup backup;
    for (int64_t waited = 0;;) {
        reply_.Wait(static_cast<uint32_t>(waits_.StepMs));
        waited += waits_.StepMs;
        {
            std::lock_guard lock(lock_);
            // Taken and emptied under one lock, so nothing of the backup stays behind in the
            // mailbox.
            if (backup_.arrived) backup = std::move(backup_), backup_ = {};
        }
        // The size is unknown, hence the zeros. The callback's answer is ignored, so an export
        // cannot be cancelled this way.
        if (progress) progress(0, 0);
        // Tested before the login, so a backup that arrived just before the connection ended still
        // counts.
        if (backup.arrived) break;
        // A connection that ended while waiting is told as such, not as a silent server.
        if (!loggedIn_()) {
            error = T(ConnectionBroken());
            return false;
        }
        if (waited >= waits_.BackupMs) {
            error = T("Der Server antwortet nicht.");
            return false;
        }
    }
    if (!backup.error.empty()) {
        error = T(backup.error);  // the server's words, like its other refusals
        return false;
    }
    if (backup.data.empty()) {
        error = T("Der Server hat keine Sicherung geliefert.");
        return false;
    }
    data = std::move(backup.data);
    error.clear();
    return true;
}

void TTechTransfers::ImportBackup(const std::string& password, const std::string& backupPassword,
                                  const std::string& data) {
    send_({{"mt", "backup-import"}, {"password", password}, {"pass", backupPassword}, {"data", data}});
}

}  // namespace kvn
