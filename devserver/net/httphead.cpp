/*
 * Reads and takes apart HTTP/1.x request heads and builds complete responses, for the demo proxy
 * and web server alike. It keeps no state and reads through a callback, which lets a caller count
 * the bytes.
 */
#include "devserver/net/httphead.h"

#include "devserver/store/asciitext.h"

namespace kvn::dev {

namespace {}  // namespace

bool ReadHttpHead(const std::function<bool(void*, size_t)>& readExact, size_t maxBytes, std::string& head) {
    head.clear();
    char c;
    while (!head.ends_with("\r\n\r\n")) {
        // Reading single bytes leaves whatever follows the blank line unread for the caller. A
        // head of exactly maxBytes is still accepted.
        if (head.size() >= maxBytes || !readExact(&c, 1)) return false;
        head.push_back(c);
    }
    return true;
}

bool ParseRequestLine(const std::string& head, THttpRequestLine& line) {
    std::string first = head.substr(0, head.find("\r\n"));
    size_t sp1 = first.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : first.find(' ', sp1 + 1);
    // Demands exactly two spaces with text before and between them: "GET / HTTP/1.1" has them at 3
    // and 5.
    if (sp1 == 0 || sp2 == std::string::npos || sp2 == sp1 + 1 ||
        first.find(' ', sp2 + 1) != std::string::npos)
        return false;
    line.method = first.substr(0, sp1);
    line.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    line.version = first.substr(sp2 + 1);
    return line.version.starts_with("HTTP/1.");
}

bool HeaderHasToken(const std::string& value, const std::string& token) {
    size_t start = 0;
    // Checks whole list entries, so "keep-alive, Close" contains "close" but "closed" does not.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (SameAsciiNoCase(TrimBlanks(value.substr(start, comma - start)), token)) return true;
        start = comma + 1;
    }
    return false;
}

std::string HttpResponse(int status, const std::string& reason, const std::string& contentType,
                         const std::string& body, bool close, const std::string& extraHeaders) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    // extraHeaders must end each of its lines with a line end; the one added here makes the blank
    // line before the body.
    out += extraHeaders + "\r\n";
    return out + body;
}

std::string HttpError(int status, const std::string& reason, const std::string& text) {
    // Errors announce a close, so callers end the connection after sending one.
    return HttpResponse(status, reason, "text/plain; charset=utf-8", text + "\n", true);
}

}  // namespace kvn::dev
