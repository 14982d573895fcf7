// A 64 MiB download through DownloadFile from kvn-devserver (its own process, 1 MiB chunks):
// MB/s, the largest gap between two progress calls, and how far this process's resident memory
// rises above where it was before the download. Five runs; the median of each figure is printed
// last.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvncryptb/sha256stream.h"
#include "techclient/techclient.h"

namespace {

constexpr int64_t kSize = 64 * 1024 * 1024;

// Linux only. stoll skips the blanks after the six characters of the label and stops before the
// unit. Without such a line the result is 0.
int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

// kvn-devserver with a fresh data folder and an account, talking over its standard input and output.
struct TServerProcess {
    // Stays -1 until fork has succeeded; the destructor signals only a positive pid, since kill
    // with -1 would reach every process it may signal.
    pid_t pid = -1;
    FILE* out = nullptr;
    int in = -1;
    std::string url;

    // Success shows only in url: it stays empty, or is emptied again, when a step fails, and main
    // checks nothing else.
    explicit TServerProcess(const std::string& dir) {
        int toServer[2], fromServer[2];
        if (pipe(toServer) != 0 || pipe(fromServer) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(toServer[0], 0);
            dup2(fromServer[1], 1);
            execl(KVN_DEVSERVER_EXE, "kvn-devserver", "--port", "0", "--data", dir.c_str(),
                  "--pbkdf2-iterations", "1000", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child without flushing the stdio buffers
            // it copied from the parent.
            _exit(127);
        }
        close(toServer[0]);
        // While the parent held this write end open, fgets would never see the end of the output
        // if the server died early.
        close(fromServer[1]);
        in = toServer[1];
        out = fdopen(fromServer[0], "r");
        char line[4096];
        // Skips other output until the address arrives. The 11 taken off are the ten characters of
        // the prefix and the newline: a line of 30 characters leaves 19.
        while (url.empty() && std::fgets(line, sizeof line, out))
            if (std::string(line).rfind("listening ", 0) == 0)
                url = std::string(line + 10, std::strlen(line) - 11);
        const std::string account =
            R"({"cmd":"account","user":"bench","pass":"Bench-Passwort-1","role":"admin"})"
            "\n";
        // Waits for one line of reply, so the login does not overtake the account command. What
        // the reply says is not looked at.
        if (write(in, account.data(), account.size()) < 0 || !std::fgets(line, sizeof line, out)) url.clear();
    }
    ~TServerProcess() {
        // waitpid collects the ended child, so no zombie is left behind.
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        if (out) std::fclose(out);
        if (in >= 0) close(in);
    }
};

// Takes a copy, so the caller's order survives the sorting. Of five values it returns the one at
// index 2; the list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::string data =
        (std::filesystem::temp_directory_path() / ("kvn-download-bench-" + std::to_string(getpid())))
            .string();
    const std::string dir = data + "/client";
    std::filesystem::create_directories(dir);
    kvn::TUpdateFile file{"gross.bin", kSize, ""};
    {
        std::ofstream out(dir + "/gross.bin", std::ios::binary);
        kvn::TSha256Stream sha;
        std::string piece(1024 * 1024, '\0');
        // kSize must be a multiple of the piece size, here 64 pieces, or the file would grow past
        // the size stated in file.
        for (int64_t at = 0; at < kSize; at += static_cast<int64_t>(piece.size())) {
            // Each byte is bits 24 to 31 of its position times the constant: positions 0, 1 and 2
            // give 0, 158 and 60.
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>((at + i) * 2654435761u >> 24);
            sha.Add(piece);
            out << piece;
        }
        // The hash is taken from the same pieces that were written. The block then closes the
        // file, which flushes it before the server starts.
        file.sha = sha.FinishHex();
    }
    TServerProcess server(data);
    if (server.url.empty()) {
        std::fprintf(stderr, "kvn-devserver did not start\n");
        return 1;
    }
    const std::string target = data + "/ziel.bin";
    std::vector<double> rates, gaps, growths;
    for (int run = 0; run < 5; ++run) {
        // Each run has a new client with its own first port, 50 apart: 41000, 41050, up to 41200.
        kvn::TTechClient client(static_cast<uint16_t>(41000 + run * 50));
        std::string key, error;
        if (!client.Connect(server.url, key, error) || !client.Login("bench", "Bench-Passwort-1", error)) {
            std::fprintf(stderr, "login: %s\n", error.c_str());
            return 1;
        }
        // Read after the login, so the memory for connecting is not counted as growth.
        const int64_t before = ResidentKiB();
        int64_t peak = before;
        using Clock = std::chrono::steady_clock;
        // Starting at the download's start makes the wait for the first progress call count as a
        // gap too.
        Clock::time_point last = Clock::now();
        double gap = 0;
        const Clock::time_point start = last;
        const bool ok = client.DownloadFile(
            file, target,
            [&](int64_t, int64_t) {
                const Clock::time_point now = Clock::now();
                gap = std::max(gap, std::chrono::duration<double>(now - last).count());
                last = now;
                // Memory is sampled only here, so a rise that is over between two calls goes
                // unseen.
                peak = std::max(peak, ResidentKiB());
                return true;
            },
            0, kSize, error);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
            std::fprintf(stderr, "download: %s\n", error.c_str());
            return 1;
        }
        rates.push_back(static_cast<double>(kSize) / 1048576.0 / seconds);
        gaps.push_back(gap);
        // KiB to MiB; not negative, because peak starts at before and only rises.
        growths.push_back(static_cast<double>(peak - before) / 1024.0);
        std::printf("run %d: %.1f MB/s, largest progress gap %.3f s, memory growth %.1f MiB\n", run + 1,
                    rates.back(), gap, growths.back());
        std::filesystem::remove(target);
    }
    std::printf("median: %.1f MB/s, largest progress gap %.3f s, memory growth %.1f MiB\n", Median(rates),
                Median(gaps), Median(growths));
    std::filesystem::remove_all(data);
    return 0;
}
