#pragma once

// The compiler's vector intrinsics for the hand-written routines (x86-64 only).
#if defined(__x86_64__)
// GCC 12's AVX-512 header fills the unused operand of masked forms with a deliberately undefined
// value, which its own uninitialised-use check then reports inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
