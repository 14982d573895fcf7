#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kvn {

namespace {

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::string XdgDir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return JoinPath(HomeDir(), fallback);
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string ExecutablePathOf(int pid) {
    const std::string link =
        pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink(link, ec).string();
    if (ec) return {};
    // The kernel marks a removed file so; a file of the same name may have taken its place.
    const std::string removed = " (deleted)";
    if (exe.ends_with(removed)) exe.resize(exe.size() - removed.size());
    return exe;
}

std::string ExecutablePath() {
    return ExecutablePathOf(0);
}

std::string ExecutableDir() {
    const std::string exe = ExecutablePath();
    std::error_code ec;
    if (exe.empty()) return std::filesystem::current_path(ec).string();
    return std::filesystem::path(exe).parent_path().string();
}

std::string AppDataDir(const std::string& name) {
    return JoinPath(XdgDir("XDG_DATA_HOME", ".local/share"), name);
}

std::string UserConfigDir() {
    return XdgDir("XDG_CONFIG_HOME", ".config");
}

}  // namespace kvn
