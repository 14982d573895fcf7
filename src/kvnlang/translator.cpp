/*
 * Translates by exact lookup first and by templates with "%s" gaps second. AddPairs sorts pairs
 * into these two tables; Translate answers from the cache or asks TranslateAt, which peels outer
 * whitespace, tries the templates and has Fill translate the captured pieces through TranslateAt
 * again, down to a fixed depth. A text that nothing matches comes back unchanged. The lock guards
 * the cache but not the tables, so pairs must be added before threads share the translator.
 */
#include "kvnlang/translator.h"

#include <algorithm>

namespace kvn {

namespace {

constexpr std::string_view kPlaceholder = "%s";
constexpr std::string_view kWhitespace = "\t\n\r ";

// Gives one part more than there are placeholders, empty ones included: "%s fehlt" becomes "" and
// " fehlt".
std::vector<std::string> SplitAtPlaceholders(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + kPlaceholder.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void TTranslator::AddPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    {
        // Cached results may predate the new pairs, untranslated texts among them, so they are
        // dropped.
        std::lock_guard lock(cacheLock_);
        cache_.clear();
        cacheInserts_ = 0;
    }
    for (const auto& [german, english] : pairs) {
        if (german.find(kPlaceholder) != std::string::npos)
            AddTemplate(german, english);
        else
            AddExact(german, english);
    }
}

void TTranslator::AddExact(const std::string& german, const std::string& english) {
    // Keeps exact_ sorted by the German text, which the binary search in TranslateAt relies on. A
    // repeated German text takes the newer English.
    auto at = std::lower_bound(exact_.begin(), exact_.end(), german,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    if (at != exact_.end() && at->first == german)
        at->second = english;
    else
        exact_.insert(at, {german, english});
}

void TTranslator::AddTemplate(const std::string& german, const std::string& english) {
    TTemplate t{german, english, SplitAtPlaceholders(german), 0};
    for (const std::string& part : t.parts) t.total += part.size();
    // Behind every template with at least as much fixed text: longer ones are tried first.
    auto at = std::find_if(templates_.begin(), templates_.end(),
                           [&](const TTemplate& other) { return other.total < t.total; });
    templates_.insert(at, std::move(t));
}

std::string TTranslator::Translate(const std::string& text) {
    if (text.empty()) return text;
    // Held during the whole translation; TranslateAt must therefore not call back into Translate,
    // which would lock again.
    std::lock_guard lock(cacheLock_);
    if (auto hit = cache_.find(text); hit != cache_.end()) return hit->second;
    std::string result = TranslateAt(text, 0);
    // Each insert follows a miss, so the counter matches the cache size, which peaks at
    // kCacheLimit + 1 before everything is dropped.
    if (cacheInserts_ > kCacheLimit) {
        cache_.clear();
        cacheInserts_ = 0;
    }
    cache_.emplace(text, result);
    ++cacheInserts_;
    return result;
}

size_t TTranslator::CacheSize() {
    std::lock_guard lock(cacheLock_);
    return cache_.size();
}

std::string TTranslator::TranslateAt(const std::string& text, int depth) const {
    auto hit = std::lower_bound(exact_.begin(), exact_.end(), text,
                                [](const auto& entry, const std::string& key) { return entry.first < key; });
    if (hit != exact_.end() && hit->first == text) return hit->second;
    // Checked after the exact lookup, so even the deepest captured piece can still match a whole
    // entry.
    if (depth >= kMaxDepth) return text;

    size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos) return text;  // only whitespace (or empty)
    size_t last = text.find_last_not_of(kWhitespace);
    // The depth stays the same because the trimmed text cannot enter this branch again.
    if (first > 0 || last + 1 < text.size())
        return text.substr(0, first) + TranslateAt(text.substr(first, last - first + 1), depth) +
               text.substr(last + 1);

    std::vector<std::string> captures;
    for (const TTemplate& t : templates_)
        if (MatchTemplate(t, text, captures)) return Fill(t, captures, depth);
    return text;
}

// The fixed parts in order, each middle one at its first occurrence. Placing one later only leaves
// less room for the rest, so when this fails no other placement fits; trying them all instead
// would take time growing with a power of the text's length for texts full of repeated parts.
bool TTranslator::MatchTemplate(const TTemplate& t, const std::string& text,
                                std::vector<std::string>& captures) const {
    if (text.size() < t.total || t.parts.size() < 2) return false;
    if (text.compare(0, t.parts[0].size(), t.parts[0]) != 0) return false;
    captures.clear();
    size_t pos = t.parts[0].size();
    for (size_t part = 1; part + 1 < t.parts.size(); ++part) {
        const std::string& fixed = t.parts[part];
        // An empty middle part comes from two adjacent placeholders; nothing marks where one
        // capture ends, so the template never matches.
        const size_t at = fixed.empty() ? std::string::npos : text.find(fixed, pos);
        if (at == std::string::npos) return false;
        captures.push_back(text.substr(pos, at - pos));
        pos = at + fixed.size();
    }
    // The last part is tied to the end of the text. For "Datei %s fehlt" and "Datei a.txt fehlt",
    // pos is 6, rest has 11 characters, and removing the 6 of " fehlt" captures "a.txt".
    const std::string_view rest = std::string_view(text).substr(pos);
    if (!EndsWith(rest, t.parts.back())) return false;
    captures.emplace_back(rest.substr(0, rest.size() - t.parts.back().size()));
    return true;
}

std::string TTranslator::Fill(const TTemplate& t, const std::vector<std::string>& captures, int depth) const {
    std::string out;
    size_t start = 0;
    size_t k = 0;
    for (size_t at = t.English.find(kPlaceholder); at != std::string::npos;
         at = t.English.find(kPlaceholder, start)) {
        out += t.English.substr(start, at - start);
        // Captures are used in German order, and an English placeholder beyond the last one stays
        // empty.
        if (k < captures.size()) out += TranslateAt(captures[k++], depth + 1);
        start = at + kPlaceholder.size();
    }
    out += t.English.substr(start);
    return out;
}

}  // namespace kvn
