#pragma once

#include <string>
#include <vector>

namespace kvn {

// Starts a program as a process of its own that outlives this one: its own session, nothing to
// wait for, no descriptor of this process inherited, the environment passed on. workDir empty =
// the current folder. False with the system's error text when the program could not be started
// (missing, not executable, folder missing).
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workDir, std::string& error);

}  // namespace kvn
