#pragma once

namespace kvn {

// The hand-written vector routines (SHA-256 on sixteen lanes, Base64 with AVX2) are taken only
// where the processor has their instructions and they are switched on. KVN_NO_WIDE=1 in the
// environment switches them off for the whole process (read once, at the first use), so that the
// library and byte-wise paths can be tested on any processor; tests switch them within a run.
bool WideRoutinesEnabled();
void SetWideRoutinesEnabled(bool enabled);

// Ends the process with a message on stderr: a vector routine was called on a processor without
// its instructions, which is the caller's error, not a condition to work around.
[[noreturn]] void WideRoutineUnsupported(const char* routine);

}  // namespace kvn
