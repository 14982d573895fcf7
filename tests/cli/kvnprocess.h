#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/outputlines.h"

namespace kvntest {

// What one run of kvn gave.
struct KvnRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kvn with the arguments (shell words) and the text as standard input, which is never a
// terminal; scratch is a folder for the input and the error output, environment "NAME=value ..."
// for kvn's environment.
inline KvnRun RunKvn(const std::string& scratch, const std::string& args, const std::string& input = "",
                     const std::string& environment = "") {
    const std::string inFile = scratch + "/stdin.txt", errFile = scratch + "/stderr.txt";
    std::ofstream(inFile, std::ios::binary) << input;
    KvnRun run;
    FILE* pipe =
        popen((environment + " " + KVN_EXE + " " + args + " < " + inFile + " 2> " + errFile).c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errFile);
    return run;
}

// A kvn that keeps running (forward), with environment "NAME=value ...": its output lines are read as they
// come; it is ended with a signal and its exit code taken.
class KvnProcess {
  public:
    KvnProcess(const std::string& scratch, const std::string& args, const std::string& environment) {
        // The shell's pid is kvn's: exec replaces the shell.
        pipe_ = popen(("echo $$; exec env " + environment + " " + KVN_EXE + " " + args + " < /dev/null 2> " +
                       scratch + "/stderr-long.txt")
                          .c_str(),
                      "r");
        if (pipe_ == nullptr) return;
        char line[4096];
        if (fgets(line, sizeof line, pipe_) != nullptr) pid_ = std::stoi(line);
        output_.Start(pipe_);
    }
    ~KvnProcess() { Wait(SIGKILL); }
    KvnProcess(const KvnProcess&) = delete;
    KvnProcess& operator=(const KvnProcess&) = delete;

    int Pid() const { return pid_; }
    // The first output line starting with prefix (waits up to 20 s); empty when none came.
    std::string LineStarting(const std::string& prefix) { return output_.FirstStarting(prefix, 20000); }
    // Sends the signal (0: none, the program ends by itself) and gives the exit code; -1 when
    // a signal ended it.
    int Wait(int signal) {
        if (pipe_ == nullptr) return code_;
        if (signal != 0 && pid_ > 0) ::kill(pid_, signal);
        output_.Join();
        const int status = pclose(pipe_);
        pipe_ = nullptr;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

  private:
    FILE* pipe_ = nullptr;
    int pid_ = 0;
    int code_ = -1;
    OutputLines output_;
};

}  // namespace kvntest
