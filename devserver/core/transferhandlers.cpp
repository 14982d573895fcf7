// Downloads: "upd-get" serves the client folder, "app-get" the apps folder, one chunk per request,
// read from disk; the answer is always an "upd-data".
#include <chrono>
#include <fstream>
#include <thread>

#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "kvncryptb/base64.h"

namespace kvn::dev {

namespace {

// Up to count bytes of the file from offset; false when it cannot be read.
bool ReadPiece(const std::string& path, int64_t offset, size_t count, std::string& bytes) {
    // A file that cannot be opened leaves the stream failed, so the seek below fails too and
    // covers both cases.
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(offset)) return false;
    bytes.assign(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cut to what was really read; a file that has shrunk since it was listed then gives a short
    // piece and counts as unreadable.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes.size() == count;
}

// Serves both folders. The request is checked first, then a test fault may swallow, delay or end
// it, then the piece is read, and the remaining faults falsify the finished answer.
void ServeChunk(TTechSession& session, const nlohmann::json& message, TFileFolder& folder) {
    std::string name;
    if (!RequireText(session, message, "name", name)) return;
    auto offIt = message.find("off");
    if (offIt == message.end() || !offIt->is_number_integer()) {
        session.SendError("Fehlerhafte Anfrage " + message.value("mt", std::string()) +
                          ": \"off\" fehlt oder hat den falschen Typ.");
        return;
    }
    const int64_t off = offIt->get<int64_t>();
    nlohmann::json reply = {{"mt", "upd-data"}, {"name", name}, {"off", off}};
    TOfferedFile file;
    if (!folder.Find(name, file)) {
        reply["error"] = "Die Datei " + name + " liegt nicht auf dem Server.";
        session.Send(reply);
        return;
    }
    // An offset equal to the size is allowed and gives an empty chunk with "eof", which is also
    // how an empty file is served.
    if (off < 0 || off > file.file.size) {
        reply["error"] = "Die Position " + std::to_string(off) + " liegt außerhalb von " + name + ".";
        session.Send(reply);
        return;
    }
    TTransfers& transfers = session.Server().Transfers();
    // Asked only after name and offset have passed, so refused requests do not count as chunks of
    // the download.
    const TDownloadFault fault = transfers.ChunkFault(off == 0, name);
    if (fault.kind == "silence") return;
    if (fault.kind == "drop") return session.Drop();
    // Sleeps on the connection's own thread, so its later requests wait as well.
    if (fault.kind == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));

    const size_t count = static_cast<size_t>(std::min<int64_t>(file.file.size - off, transfers.Chunk()));
    std::string bytes;
    if (!ReadPiece(file.path, off, count, bytes)) {
        reply["error"] = "Die Datei " + name + " lässt sich auf dem Server nicht lesen.";
        session.Send(reply);
        return;
    }
    // With a chunk size of 1000 and a file of 2500 bytes, offsets 0 and 1000 give full chunks, and
    // offset 2000 gives 500 bytes with "eof".
    bool eof = off + static_cast<int64_t>(count) >= file.file.size;
    if (fault.kind == "offset") reply["off"] = off + 1;
    if (fault.kind == "name") reply["name"] = name + "x";
    // Fills up to one byte past the end: at offset 0 of a 100 byte file with 40 read, 61 are
    // added, 101 in all.
    if (fault.kind == "long") bytes.append(static_cast<size_t>(file.file.size - off) - count + 1, 'x');
    if (fault.kind == "empty") bytes.clear(), eof = false;
    if (fault.kind == "early-eof") eof = true;
    // XOR with a nonzero value is sure to change the byte while the length stays right.
    if (fault.kind == "checksum" && !bytes.empty()) bytes[0] = static_cast<char>(bytes[0] ^ 0x5a);
    if (fault.kind == "error") {
        reply["error"] = fault.text;
        session.Send(reply);
        return;
    }
    std::string data;
    Base64Append(bytes, data);
    reply["data"] = std::move(data);
    reply["eof"] = eof;
    session.Send(reply);
}

void HandleUpdateGet(TTechSession& session, const nlohmann::json& message) {
    ServeChunk(session, message, session.Server().Transfers().Client());
}

void HandleAppGet(TTechSession& session, const nlohmann::json& message) {
    ServeChunk(session, message, session.Server().Transfers().Apps());
}

}  // namespace

void AddTransferHandlers(THandlerTable& table) {
    table.Add("upd-get", HandleUpdateGet);
    table.Add("app-get", HandleAppGet);
}

}  // namespace kvn::dev
