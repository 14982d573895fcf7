/*
 * Names the computer and its user from the environment, treating unset and empty alike.
 */
#include "platform/devicename.h"

#include <unistd.h>

#include <cstdlib>

namespace kvn {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string ComputerName() {
    std::string name = Env("HOSTNAME");
    if (!name.empty()) return name;
    char buffer[256] = {};
    // The zeroed last byte is outside the length passed, so the name stays terminated.
    if (gethostname(buffer, sizeof buffer - 1) == 0) name = buffer;
    return name;
}

std::string LoginName() {
    return Env("USER");
}

}  // namespace kvn
