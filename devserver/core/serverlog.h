#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::dev {

// Text for one log line: without control characters (a line break would forge further output
// lines) and at most maxBytes long, cut at a character boundary and marked "…" where cut.
std::string PlainLogText(std::string_view text, size_t maxBytes);

// The server's recent log lines for the technicians ("log" of the state), numbered so that each
// session can take the lines it has not seen yet. Keeps the last kKeep lines of at most kMaxText
// bytes of text each, so the log stays a small part of every state.
class TServerLog {
  public:
    static constexpr size_t kKeep = 500;
    static constexpr size_t kMaxText = 300;

    // Adds "hh:nn:ss  text" with the text made plain and returns the line.
    std::string Append(std::string_view text, int64_t unixSeconds);

    // Lines after cursor (0, a number from Recent or one left by an earlier call), at most the kept ones;
    // cursor moves behind them.
    std::vector<std::string> Since(uint64_t& cursor) const;

    // A cursor from which Since gives the last count lines.
    uint64_t Recent(size_t count) const;

  private:
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
    uint64_t next_ = 0;  // number of the next line
};

}  // namespace kvn::dev
