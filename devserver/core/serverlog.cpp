#include "devserver/core/serverlog.h"

#include <algorithm>

#include "devserver/store/timetext.h"

namespace kvn::dev {

std::string TServerLog::Append(const std::string& text, int64_t unixSeconds) {
    std::string line = ClockText(unixSeconds) + "  " + text;
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
    bytes_ += line.size();
    ++next_;
    if (lines_.size() > kKeep) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
    return line;
}

std::vector<std::string> TServerLog::Since(uint64_t& cursor) const {
    std::lock_guard<std::mutex> guard(lock_);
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

size_t TServerLog::Bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

}  // namespace kvn::dev
