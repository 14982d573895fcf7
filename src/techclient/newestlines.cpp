/*
 * Queues lines oldest first: Push shortens each one and drops the oldest when the queue is full,
 * and the two Take methods move lines out.
 */
#include "techclient/newestlines.h"

#include <iterator>

namespace kvn {

std::string CutToChars(std::string text, size_t most) {
    size_t chars = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // UTF-8 continuation bytes are 10xxxxxx and do not count. "aé" with most 1 is cut at the
        // first byte of é.
        const bool continuation = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
        if (!continuation && chars++ == most) {
            text.resize(at);
            break;
        }
    }
    return text;
}

void TNewestLines::Push(std::string line) {
    if (lines_.size() == kMostLines) lines_.pop_front();
    lines_.push_back(CutToChars(std::move(line), kMostChars));
}

bool TNewestLines::TakeFirst(std::string& line) {
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

bool TNewestLines::TakeAll(std::vector<std::string>& lines) {
    if (lines_.empty()) return false;
    lines.insert(lines.end(), std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    // The moved strings are still elements of the queue until this.
    lines_.clear();
    return true;
}

}  // namespace kvn
