/*
 * Cleans log text, keeps a bounded queue of the newest lines and hands them out by running number.
 * Append advances the number, Since turns a reader's cursor into a queue position, and Recent
 * makes a starting cursor. One lock guards queue and number together, so a reader has to keep just
 * one integer.
 */
#include "devserver/core/serverlog.h"

#include <algorithm>

#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string PlainLogText(std::string_view text, size_t maxBytes) {
    static constexpr std::string_view kCut = "…";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080..U+009F, the second set of control characters (NEL among them), in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            Continuation(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
            continue;
        }
        // Reached only when another byte is to be kept, so text of exactly maxBytes stays whole.
        // With 300 and the 3-byte mark, keep starts at 297 and moves back to the first byte of a
        // character.
        if (out.size() == maxBytes) {
            size_t keep = maxBytes > kCut.size() ? maxBytes - kCut.size() : 0;
            while (keep > 0 && Continuation(static_cast<unsigned char>(out[keep]))) --keep;
            out.resize(keep);
            out += kCut;
            return out;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string TServerLog::Append(std::string_view text, int64_t unixSeconds) {
    std::string line = ClockText(unixSeconds) + "  " + PlainLogText(text, kMaxText);
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
    ++next_;
    if (lines_.size() > kKeep) {
        lines_.pop_front();
    }
    return line;
}

std::vector<std::string> TServerLog::Since(uint64_t& cursor) const {
    std::lock_guard<std::mutex> guard(lock_);
    // With next_ at 700 and 500 lines kept, first is 200; a cursor of 150 starts there and the 50
    // dropped lines are skipped.
    uint64_t first = next_ - lines_.size();
    std::vector<std::string> out;
    for (uint64_t n = std::max(cursor, first); n < next_; ++n) out.push_back(lines_[n - first]);
    cursor = next_;
    return out;
}

uint64_t TServerLog::Recent(size_t count) const {
    std::lock_guard<std::mutex> guard(lock_);
    return next_ - std::min<uint64_t>(count, lines_.size());
}

}  // namespace kvn::dev
