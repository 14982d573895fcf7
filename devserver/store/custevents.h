#pragma once

#include <cstdint>
#include <string>

namespace kvn::dev {

// The per-customer event log: one JSON object per line, only ever appended to, e.g.
// {"t":1765700000,"at":"2026-12-14 09:00:00","cid":"K-00001","customer":"Autohaus Berger",
//  "kind":"zugriff","user":"anna","text":"Zugangsdaten geöffnet"}.
// Kinds so far: "zugriff" (credentials opened) and "aenderung" (credentials changed). The texts
// never carry a credential. Safe from any thread: each line goes out in one appending write.
class TCustomerEvents {
  public:
    explicit TCustomerEvents(std::string path) : path_(std::move(path)) {}

    // False when the line could not be written.
    bool Append(int64_t unixSeconds, const std::string& cid, const std::string& customer,
                const std::string& kind, const std::string& user, const std::string& text) const;

    const std::string& Path() const { return path_; }

  private:
    const std::string path_;
};

}  // namespace kvn::dev
