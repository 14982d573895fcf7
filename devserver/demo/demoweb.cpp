/*
 * A small HTTP server that plays a target's web interface and counts its traffic. Serve reads one
 * request head after another and hands each to Answer, whose result decides whether the connection
 * goes on. Uploads branch off to TakeUpload, which ends the connection either way. The counters
 * are shared with the owner of the target and are updated from the serving code as bytes pass, so
 * they can be read while a transfer is running.
 */
#include "devserver/demo/demoweb.h"

#include <algorithm>
#include <charconv>

#include "devserver/net/httphead.h"
#include "kvnnet/wsupgrade.h"

namespace kvn::dev {

namespace {

constexpr std::string_view kPattern = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kIdleMs = 60000;
constexpr size_t kChunk = 65536;

// Works character by character on the input, so the ampersands it inserts are not escaped a second
// time.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// text made of decimal digits only; false for anything else (also for an empty text).
bool WholeNumber(std::string_view text, uint64_t& value) {
    // from_chars takes no sign or leading blank for an unsigned value and reports overflow. The
    // check on stop refuses trailing text: "12a" ends at the "a".
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && stop == end;
}

// "/bytes/N" with N decimal digits only; false for anything else.
bool BytesRequest(const std::string& path, uint64_t& count) {
    constexpr std::string_view prefix = "/bytes/";
    return path.starts_with(prefix) && WholeNumber(std::string_view(path).substr(prefix.size()), count);
}

}  // namespace

std::string DemoBytes(uint64_t offset, size_t count) {
    std::string out;
    out.reserve(count);
    // Starts inside the pattern and goes on from its beginning: offset 60 and count 5 give "yz",
    // then "012". The start is below 62, so each pass adds at least one byte.
    for (size_t at = offset % kPattern.size(); out.size() < count; at = 0)
        out.append(kPattern.substr(at, count - out.size()));
    return out;
}

TDemoWebServer::TDemoWebServer(std::string customer, std::string target,
                               std::shared_ptr<TTargetCounters> counters)
    : customer_(std::move(customer)),
      target_(std::move(target)),
      counters_(std::move(counters)),
      service_([this](TSocket s) { Serve(s); }) {}

// open falls again when the connection ends, while total keeps growing.
void TDemoWebServer::Serve(TSocket socket) {
    ++counters_->open;
    ++counters_->total;
    SetRecvTimeout(socket, kIdleMs);
    SetSendTimeout(socket, kIdleMs);
    std::string head;
    auto read = [&](void* b, size_t n) {
        if (!RecvAll(socket, b, n)) return false;
        // Counted after a complete read; a read that fails adds nothing, even if some bytes had
        // arrived.
        counters_->bout += static_cast<int64_t>(n);
        return true;
    };
    // Ends when no complete head arrives, be it by timeout, disconnect or size limit, or when
    // Answer returns false.
    while (ReadHttpHead(read, kMaxHttpHead, head) && Answer(socket, head)) {
    }
    --counters_->open;
}

bool TDemoWebServer::Send(TSocket socket, const std::string& data) {
    if (!SendAll(socket, data.data(), data.size())) return false;
    counters_->bin += static_cast<int64_t>(data.size());
    return true;
}

bool TDemoWebServer::Answer(TSocket socket, const std::string& head) {
    THttpRequestLine line;
    if (!ParseRequestLine(head, line)) {
        Send(socket, HttpError(400, "Bad Request", "not an HTTP/1.x request"));
        return false;
    }
    // A body would have to be read first; such requests end the connection after the answer.
    bool close = line.version != "HTTP/1.1" || HeaderHasToken(WsHeaderValue(head, "Connection"), "close") ||
                 !WsHeaderValue(head, "Content-Length").empty() ||
                 !WsHeaderValue(head, "Transfer-Encoding").empty();
    bool headOnly = line.method == "HEAD";
    // Has to come before the method check below, which would turn the POST away with 405.
    if (line.method == "POST" && line.target == "/upload") return TakeUpload(socket, head);
    if (line.method != "GET" && !headOnly) {
        Send(socket, HttpError(405, "Method Not Allowed", "GET and HEAD only"));
        return false;
    }
    uint64_t count = 0;
    if (line.target == "/" || line.target == "/index.html") {
        std::string page = Page();
        std::string response = HttpResponse(200, "OK", "text/html; charset=utf-8", page, close);
        // Cuts the page off the end of the finished response, so HEAD still reports the
        // Content-Length that GET would have.
        if (headOnly) response.resize(response.size() - page.size());
        // The connection goes on if the answer went out and close, which also put the header into
        // it, is not set.
        return Send(socket, response) && !close;
    }
    if (!BytesRequest(line.target, count) || count > kMaxBytes) {
        Send(socket, HttpError(404, "Not Found", "not found: " + line.target));
        return false;
    }
    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(count) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
    if (!Send(socket, header)) return false;
    // HEAD skips the loop. For GET, a count of 100000 goes out as 65536 and then 34464 bytes, so a
    // large answer is not held in memory whole.
    for (uint64_t sent = 0; !headOnly && sent < count;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, count - sent));
        // Passing sent as the offset keeps the pattern unbroken across chunks: the second one
        // starts at 65536 % 62 = 2, with the digit 2.
        if (!Send(socket, DemoBytes(sent, n))) return false;
        sent += n;
    }
    return !close;
}

bool TDemoWebServer::TakeUpload(TSocket socket, const std::string& head) {
    uint64_t length = 0;
    // WholeNumber fails on empty text, so an upload without a length is refused before any of its
    // body is read.
    if (!WholeNumber(WsHeaderValue(head, "Content-Length"), length) || length > kMaxBytes) {
        Send(socket, HttpError(400, "Bad Request", "Content-Length missing or too large"));
        return false;
    }
    std::string buffer(kChunk, '\0');
    // The body is read in full before the answer and then dropped; the buffer is reused for each
    // chunk. A length of 0 goes straight to the answer.
    for (uint64_t got = 0; got < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, length - got));
        if (!RecvAll(socket, buffer.data(), n)) return false;
        counters_->bout += static_cast<int64_t>(n);
        got += n;
    }
    // The response announces the close that the false below brings about.
    Send(socket, HttpResponse(200, "OK", "text/plain; charset=utf-8",
                              std::to_string(length) + " Bytes empfangen\n", true));
    return false;
}

std::string TDemoWebServer::Page() const {
    // Escaped here once for both uses of title in the page.
    std::string title = HtmlEscape(customer_ + " – " + target_);
    return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body style=\"font-family:sans-serif\"><h1>" + title +
           "</h1>\n<p>Demo-Weboberfläche von kvn-devserver für den Kunden " + HtmlEscape(customer_) +
           ", Ziel " + HtmlEscape(target_) +
           ".</p>\n<p>Testdaten: <a href=\"/bytes/1024\">1 kB</a> · <a href=\"/bytes/1048576\">1 MB</a></p>\n"
           "</body></html>\n";
}

}  // namespace kvn::dev
