#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kvn::dev {

// The few pieces of HTTP/1.1 the stand-in services need.

constexpr size_t kMaxHttpHead = 16384;

// Reads byte by byte up to and including the blank line that ends a request head, so nothing
// after it is consumed; false when a read fails or the head grows beyond maxBytes.
bool ReadHttpHead(const std::function<bool(void*, size_t)>& readExact, size_t maxBytes, std::string& head);

struct THttpRequestLine {
    std::string method;
    std::string target;
    std::string version;
};

// The first line, "METHOD TARGET HTTP/x.y"; false when it does not have that shape.
bool ParseRequestLine(const std::string& head, THttpRequestLine& line);

// Whether a comma-separated header value holds a token (ASCII case ignored), e.g. "upgrade" in
// "keep-alive, Upgrade".
bool HeaderHasToken(const std::string& value, const std::string& token);

// A complete response: status line, Content-Type and Content-Length of body, "Connection: close"
// when asked, any extra header lines (each ending in CR LF), the body.
std::string HttpResponse(int status, const std::string& reason, const std::string& contentType,
                         const std::string& body, bool close, const std::string& extraHeaders = {});

// A small plain-text error response that closes the connection.
std::string HttpError(int status, const std::string& reason, const std::string& text);

}  // namespace kvn::dev
