#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kvn {

// A queue of texts from the server that keeps only the newest lines, each cut to a readable
// length: a server that sends faster than the views take (a dialog is open) cannot grow it
// without end. Not locked; the owner holds its own lock.
class TNewestLines {
  public:
    static constexpr size_t kMostLines = 2000;
    static constexpr size_t kMostChars = 2000;

    void Push(std::string line);
    bool TakeFirst(std::string& line);
    bool TakeAll(std::vector<std::string>& lines);  // appends, oldest first
    void Clear() { lines_.clear(); }

  private:
    std::deque<std::string> lines_;
};

// text cut after most characters (UTF-8 code points, never inside one).
std::string CutToChars(std::string text, size_t most);

}  // namespace kvn
