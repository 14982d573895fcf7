#pragma once

namespace kvn {

// Sets the C library's heap up for a program that runs all day and takes a large state every few
// seconds: large blocks (a state's lists and texts) go back to the system when freed instead of
// leaving a heap that only grows, and the threads share two arenas instead of one each. Call once,
// before the first thread starts.
void TuneHeapForLongRuns();

}  // namespace kvn
