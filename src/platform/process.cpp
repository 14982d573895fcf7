#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace kvn {

namespace {

std::string SystemText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

// Every descriptor from 3 on closes on exec (the error pipe already does); where the kernel cannot
// mark them in one call, they are closed one by one, all but the error pipe.
void CloseInheritedDescriptors(int keep) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd)
        if (fd != keep) close(static_cast<int>(fd));
}

// Runs in the grandchild after fork: only calls that are safe there.
[[noreturn]] void ExecChild(int errorPipe, const char* program, char* const* argv, const char* workDir) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    CloseInheritedDescriptors(errorPipe);
    int err = 0;
    if (workDir && chdir(workDir) != 0) err = errno;
    if (err == 0) {
        execve(program, argv, environ);
        err = errno;
    }
    (void)!write(errorPipe, &err, sizeof err);
    _exit(127);
}

}  // namespace

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workDir, std::string& error) {
    // Everything the child needs is built before fork: after it, no allocation.
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(program);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const char* dir = workDir.empty() ? nullptr : workDir.c_str();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = SystemText(errno);
        return false;
    }
    // The middle process starts the program and ends at once, so the program is nobody's child
    // here and never lingers as a zombie of this process.
    const pid_t middle = fork();
    if (middle == 0) {
        close(fds[0]);
        setsid();
        const pid_t child = fork();
        if (child == 0) ExecChild(fds[1], program.c_str(), argv.data(), dir);
        if (child < 0) {
            const int err = errno;
            (void)!write(fds[1], &err, sizeof err);
        }
        _exit(0);
    }
    const int forkErr = errno;
    close(fds[1]);
    if (middle < 0) {
        close(fds[0]);
        error = SystemText(forkErr);
        return false;
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeded; otherwise it carries the error number.
    int err = 0;
    ssize_t got;
    do {
        got = read(fds[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        error = SystemText(err);
        return false;
    }
    return true;
}

}  // namespace kvn
