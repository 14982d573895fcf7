#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace kvntest {

// The lines a child process writes into a pipe, read as they come on a thread of their own, so
// that the child never blocks on a full pipe.
class OutputLines {
  public:
    void Start(FILE* pipe) {
        reader_.Start([this, pipe] {
            char text[4096];
            while (fgets(text, sizeof text, pipe) != nullptr) {
                std::string line(text);
                if (line.ends_with("\n")) line.pop_back();
                std::lock_guard<std::mutex> guard(lock_);
                lines_.push_back(line);
            }
        });
    }
    // Once the pipe is at its end (the child ended or was killed).
    void Join() { reader_.Join(); }

    // The first line starting with prefix, waiting up to limitMs for it; empty when none came.
    std::string FirstStarting(const std::string& prefix, int limitMs) {
        for (int waited = 0; waited <= limitMs; waited += 10) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (const std::string& line : lines_)
                    if (line.starts_with(prefix)) return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

  private:
    kvn::TKvnThread reader_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace kvntest
