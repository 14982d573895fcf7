// What the local ports of a large installation cost: a protocol client applies a state with 2,000
// customers and 5,000 targets (every local port of its range in use) and prints its threads, file
// descriptors and resident memory. Run it after a build with -DKVN_BUILD_BENCH=ON:
//   build-bench/bench/forwards_footprint [first port]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "largestate.h"
#include "techclient/techclient.h"

namespace {

size_t Entries(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

std::string StatusLine(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const auto firstPort = static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 40000);
    const std::string text = kvnbench::LargeState();
    kvn::TTechClient client(firstPort);
    client.Dispatch(text);
    std::cout << "threads: " << Entries("/proc/self/task") << "\n"
              << "file descriptors: " << Entries("/proc/self/fd") << "\n"
              << "resident (VmRSS):" << StatusLine("VmRSS") << "\n"
              << "peak resident (VmHWM):" << StatusLine("VmHWM") << "\n";
    return 0;
}
