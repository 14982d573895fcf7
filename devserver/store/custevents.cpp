/*
 * Keeps customer events in a text file with one JSON object per line and answers queries by
 * reading the whole file. Append and Purge both hold writeLock_, so a line appended through the
 * same object cannot get lost between Purge's reading and its replacing of the file. Query and
 * Customers go through ReadAll, which takes no lock and passes over lines that ParseLine rejects.
 * Text searches fold both the needle and the fields with FoldCase.
 */
#include "devserver/store/custevents.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "devserver/store/timetext.h"
#include "platform/atomicfile.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// The time in ts is in milliseconds, hence the division for the readable "at", which ParseLine
// does not read back.
std::string Line(const TCustomerEvent& e) {
    const json event = {{"ts", e.ts},     {"at", LocalTimeText(e.ts / 1000)},
                        {"cid", e.cid},   {"customer", e.customer},
                        {"kind", e.kind}, {"user", e.user},
                        {"text", e.text}};
    // Compact output escapes line breaks inside texts, so an event stays on one line. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    return event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string Member(const json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An entry from one line; false for a line that is not one (broken, or cut short by a writer).
bool ParseLine(const std::string& line, TCustomerEvent& e) {
    // With exceptions switched off, a parse error gives a discarded value, which is not an object
    // and so fails the next test.
    const json doc = json::parse(line, nullptr, false);
    if (!doc.is_object()) return false;
    if (auto ts = doc.find("ts"); ts != doc.end() && ts->is_number_integer())
        e.ts = ts->get<int64_t>();
    else if (auto t = doc.find("t"); t != doc.end() && t->is_number_integer())
        e.ts = t->get<int64_t>() * 1000;  // lines of the first form kept whole seconds
    else
        return false;
    // Every field is assigned on success, so callers can reuse one event even after moving from
    // it. Missing texts become empty, but an entry without a cid is rejected.
    e.cid = Member(doc, "cid");
    e.customer = Member(doc, "customer");
    e.kind = Member(doc, "kind");
    e.user = Member(doc, "user");
    e.text = Member(doc, "text");
    return !e.cid.empty();
}

bool Matches(const TCustomerEvent& e, const TCustomerEventQuery& q, const std::string& needle) {
    // The customer must match exactly, and both ends of the time span are inclusive.
    if (e.cid != q.cid || e.ts < q.from || e.ts > q.to) return false;
    // An empty set of kinds means no restriction, as does an empty needle below.
    if (!q.kinds.empty() && q.kinds.count(e.kind) == 0) return false;
    if (needle.empty()) return true;
    for (const std::string* field : {&e.user, &e.text, &e.customer})
        if (FoldCase(*field).find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace

// Folds ASCII letters and the capitals of the Latin-1 range in UTF-8, keeping the byte length. Ä,
// for example, goes from C3 84 to C3 A4; other characters stay as they are.
std::string FoldCase(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE except U+00D7 (×) have their small letter 0x20 further on.
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
            // Steps over the second byte, which belongs to the character just handled.
            ++i;
        }
    }
    return out;
}

bool TCustomerEvents::Append(const TCustomerEvent& event) const {
    const std::string line = Line(event);
    std::lock_guard<std::mutex> writer(writeLock_);
    // Unbuffered appending: the line is one write at the end of the file.
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // The file is closed even after a short write, because fclose stands first in the condition.
    return std::fclose(file) == 0 && ok;
}

std::vector<TCustomerEvent> TCustomerEvents::ReadAll() const {
    std::vector<TCustomerEvent> events;
    std::ifstream file(path_, std::ios::binary);
    std::string line;
    TCustomerEvent e;
    while (std::getline(file, line))
        if (ParseLine(line, e)) events.push_back(std::move(e));
    return events;
}

std::vector<TCustomerEvent> TCustomerEvents::Query(const TCustomerEventQuery& query, size_t limit,
                                                   bool& more) const {
    const std::string needle = FoldCase(query.text);
    std::vector<TCustomerEvent> found;
    for (TCustomerEvent& e : ReadAll())
        if (Matches(e, query, needle)) found.push_back(std::move(e));
    // Newest first; of equal times the later line first.
    std::reverse(found.begin(), found.end());
    // The sort has to be stable to keep the reversed order among equal times: lines A(5), B(5),
    // C(7) come out as C, B, A.
    std::stable_sort(found.begin(), found.end(),
                     [](const TCustomerEvent& a, const TCustomerEvent& b) { return a.ts > b.ts; });
    // The limit is applied after sorting, so the newest entries remain, and more tells that older
    // ones were cut off.
    more = found.size() > limit;
    if (more) found.resize(limit);
    return found;
}

// Lists each cid once, in order of first appearance, with the name from its newest event. Names A
// at 10, B at 30 and C at 20 give B; at equal times the later line wins.
std::vector<std::pair<std::string, std::string>> TCustomerEvents::Customers() const {
    std::vector<std::pair<std::string, std::string>> customers;
    std::map<std::string, size_t> index;
    std::map<std::string, int64_t> newest;
    for (const TCustomerEvent& e : ReadAll()) {
        // When the cid is new, the size before insertion is the position its entry is about to
        // take.
        auto [it, added] = index.emplace(e.cid, customers.size());
        if (added) customers.emplace_back(e.cid, e.customer);
        if (added || e.ts >= newest[e.cid]) {
            customers[it->second].second = e.customer;
            newest[e.cid] = e.ts;
        }
    }
    return customers;
}

bool TCustomerEvents::Purge(int64_t cutoffMs, size_t& removed) const {
    std::lock_guard<std::mutex> writer(writeLock_);
    removed = 0;
    std::ifstream file(path_, std::ios::binary);
    if (!file) return true;  // nothing logged yet
    std::string kept, line;
    TCustomerEvent e;
    while (std::getline(file, line)) {
        // An event exactly at the cutoff stays. Lines that do not parse are kept unchanged, since
        // their age is unknown; empty ones are dropped without being counted.
        if (ParseLine(line, e) && e.ts < cutoffMs)
            ++removed;
        else if (!line.empty())
            kept += line + "\n";
    }
    // Closed before the replacement, as Windows can refuse to replace a file that is still open.
    file.close();
    // With nothing removed the file is not rewritten. If writing fails, removed still holds the
    // number of lines found, so the result has to be checked first.
    return removed == 0 || WriteFileAtomic(path_, kept);
}

// A missing or unreadable file counts as 0 bytes.
int64_t TCustomerEvents::Bytes() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace kvn::dev
