#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvn::dev {

// One entry of the customer log.
struct TCustomerEvent {
    int64_t ts = 0;  // milliseconds since 1970 (UTC)
    std::string cid, customer, kind, user, text;
};

// What a technician asks the customer log for.
struct TCustomerEventQuery {
    std::string cid;
    int64_t from = 0, to = 0;     // inclusive, milliseconds
    std::set<std::string> kinds;  // empty: every kind
    std::string text;             // found case-insensitively in user, text or customer; empty: all
};

// The per-customer event log: one JSON object per line, appended to, e.g.
// {"ts":1765700000000,"at":"2026-12-14 09:00:00","cid":"K-00001","customer":"Autohaus Berger",
//  "kind":"zugriff","user":"anna","text":"Zugangsdaten angesehen"}.
// Kinds: "verbindung" (tunnels), "zugriff" (credentials opened), "aenderung" (changes). The texts
// never carry a credential. Writers (appends and the purge) take turns; readers read the file as it
// is and skip a line that is not complete yet.
class TCustomerEvents {
  public:
    explicit TCustomerEvents(std::string path) : path_(std::move(path)) {}

    // False when the line could not be written.
    bool Append(const TCustomerEvent& event) const;

    // The matching entries, newest first, at most limit of them; more tells whether there were more.
    std::vector<TCustomerEvent> Query(const TCustomerEventQuery& query, size_t limit, bool& more) const;
    // Every customer number in the log with the name of its newest entry, in the order first seen.
    std::vector<std::pair<std::string, std::string>> Customers() const;
    // Drops the entries older than cutoffMs by writing the rest to the file atomically; false when
    // that failed (the file is unchanged then).
    bool Purge(int64_t cutoffMs, size_t& removed) const;
    // The file's size in bytes; 0 while there is none.
    int64_t Bytes() const;

    const std::string& Path() const { return path_; }

  private:
    std::vector<TCustomerEvent> ReadAll() const;

    const std::string path_;
    mutable std::mutex writeLock_;  // one writer at a time; readers never wait for it
};

// Lower case for searching: ASCII and the Latin-1 letters (Ä, Ö, Ü, ...) of UTF-8 text.
std::string FoldCase(const std::string& text);

}  // namespace kvn::dev
