#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvn {

// German→English text translation: an exact table searched by bisection, and "%s" templates
// whose fixed parts recognise a German text with values inside (server texts, composed texts).
// The tables are filled before other threads use the translator and are read-only afterwards;
// the result cache is guarded by one lock.
class TTranslator {
  public:
    static constexpr size_t kCacheLimit = 20000;
    static constexpr int kMaxDepth = 5;

    // Adds German/English pairs: a German text with "%s" becomes a template, any other text an
    // exact entry (a key already present takes the new English text). Empties the cache.
    void AddPairs(const std::vector<std::pair<std::string, std::string>>& pairs);

    // The English text for a German one; unchanged when nothing in the tables fits.
    std::string Translate(const std::string& text);

    size_t ExactCount() const { return exact_.size(); }
    size_t TemplateCount() const { return templates_.size(); }
    size_t CacheSize();

  private:
    struct TTemplate {
        std::string German;
        std::string English;
        std::vector<std::string> parts;  // German cut at each "%s"
        size_t total = 0;                // sum of the parts' lengths
    };

    void AddExact(const std::string& german, const std::string& english);
    void AddTemplate(const std::string& german, const std::string& english);
    std::string TranslateAt(const std::string& text, int depth) const;
    bool MatchTemplate(const TTemplate& t, const std::string& text, std::vector<std::string>& captures) const;
    std::string Fill(const TTemplate& t, const std::vector<std::string>& captures, int depth) const;

    std::vector<std::pair<std::string, std::string>> exact_;  // sorted by German, byte order
    std::vector<TTemplate> templates_;                        // by total, descending; stable

    std::mutex cacheLock_;
    std::map<std::string, std::string> cache_;
    size_t cacheInserts_ = 0;
};

}  // namespace kvn
