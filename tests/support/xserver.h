#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/tempdir.h"

namespace kvntest {

// An X server of the test's own (Xvfb) for real programs, and xdotool answering their windows as a
// technician would. There is no window manager: a window is given the focus before keys are sent.
class TXServer {
  public:
    TXServer() = default;
    ~TXServer() {
        const std::string pid = dir_.Read("xvfb.pid");
        if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // Starts Xvfb on a display number of its own choosing (a number picked here could be held by
    // another X server or its leftover socket) and waits until it accepts clients. -noreset: by
    // default the server resets when its last client leaves, and refuses connections meanwhile,
    // so a program started right after another one ended could not open the display.
    bool Start() {
        const std::string xvfb = "Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>'" +
                                 dir_.File("display") + "' >/dev/null 2>&1 & echo $! > '" +
                                 dir_.File("xvfb.pid") + "'";
        if (std::system(xvfb.c_str()) != 0) return false;
        for (int i = 0; i < 100 && !dir_.Read("display").ends_with("\n"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string number = dir_.Read("display");
        if (!number.ends_with("\n")) return false;
        display_ = ":" + number.substr(0, number.size() - 1);
        return true;
    }
    const std::string& Display() const { return display_; }

    // Waits up to a minute for a shown window whose title matches the pattern, focuses it and runs
    // the xdotool command in it ("key Return", "type --delay 20 text && xdotool key Return").
    // False when no such window came or a step failed.
    bool Answer(const std::string& title, const std::string& command) const {
        // xdotool gives up at an X error, and one comes whenever a window it looks at goes away
        // meanwhile (those of a client just ended): finding and focusing are tried again for up to
        // 60 s, the command then runs once.
        const std::string script =
            "export DISPLAY=" + display_ +
            "; deadline=$(($(date +%s) + 60)); while :; do "
            "id=$(xdotool search --onlyvisible --name '" +
            title +
            "' 2>/dev/null | head -1); "
            "if [ -n \"$id\" ] && sleep 1 && xdotool windowfocus $id 2>/dev/null; then break; fi; "
            "[ $(date +%s) -lt $deadline ] || exit 1; sleep 0.2; done; "
            "sleep 0.3 && xdotool " +
            command;
        return std::system(script.c_str()) == 0;
    }

  private:
    TempDir dir_;
    std::string display_;
};

}  // namespace kvntest
