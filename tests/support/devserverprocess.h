#pragma once

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/outputlines.h"

namespace kvntest {

// Sends the token line and one command line to 127.0.0.1:port and reads one line back.
inline std::string ControlLine(uint16_t port, const std::string& token, const std::string& line) {
    kvn::TSocket s = kvn::CreateTcpSocket();
    const std::string lines = token + "\n" + line + "\n";
    std::string reply;
    if (kvn::ConnectIPv4(s, "127.0.0.1", port) && kvn::SendAll(s, lines.data(), lines.size())) {
        kvn::SetRecvTimeout(s, 5000);
        char c;
        while (kvn::RecvSome(s, &c, 1) == 1 && c != '\n') reply.push_back(c);
    }
    kvn::CloseSocket(s);
    return reply;
}

// kvn-devserver (the program at exe) started on free ports with a fresh data folder and fast
// logins; its output is read all the time, so it never blocks on a full pipe. Ended through its
// control port, or killed.
class DevServerProcess {
  public:
    DevServerProcess(const std::string& exe, const std::string& dataDir, const std::string& options = "") {
        // The shell's pid is the server's: exec replaces the shell.
        const std::string command = "echo pid $$; exec " + exe +
                                    " --port 0 --control-port 0 --pbkdf2-iterations 1000 --data " + dataDir +
                                    " " + options + " < /dev/null";
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ != nullptr) output_.Start(pipe_);
    }
    ~DevServerProcess() {
        if (pipe_ == nullptr) return;
        if (!killed_) Control(R"({"cmd":"quit"})");
        output_.Join();
        pclose(pipe_);
    }
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // The value after the first output line starting with prefix and a space (waits up to 5 s).
    std::string Value(const std::string& prefix) {
        const std::string line = output_.FirstStarting(prefix + " ", 5000);
        return line.empty() ? line : line.substr(prefix.size() + 1);
    }
    // The first line of the server's own output.
    std::string FirstLine() {
        Value("setup");
        const std::vector<std::string> lines = output_.Lines();
        return lines.size() < 2 ? std::string() : lines[1];
    }
    std::string Url() {
        const std::string listening = Value("listening");
        return listening.substr(0, listening.find(' '));
    }
    uint16_t ControlPort() {
        std::string value = Value("control");
        return static_cast<uint16_t>(std::stoi(value.substr(value.rfind(':') + 1)));
    }
    // One command through the control port; the reply line.
    std::string Control(const std::string& line) {
        return ControlLine(ControlPort(), Value("control-token"), line);
    }
    // Everything the server printed so far, one line each.
    std::string Output() {
        std::string all;
        for (const std::string& line : output_.Lines()) all += line + "\n";
        return all;
    }
    void Kill() {
        killed_ = true;
        ::kill(static_cast<pid_t>(std::stoi(Value("pid"))), SIGKILL);
    }

  private:
    FILE* pipe_ = nullptr;
    bool killed_ = false;
    OutputLines output_;
};

}  // namespace kvntest
