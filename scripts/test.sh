#!/usr/bin/env bash
# Builds everything and runs every test: installs the Debian packages first, then configures,
# builds and runs CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/check-format.sh
build=${KVN_BUILD_DIR:-build}
# Line tables only (-g1): backtraces and sanitizer reports keep file and line, and the build takes
# about a third less time than with full debug information.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The benchmarks are built too (not run): a change that breaks one shows here, not months later.
cmake -S . -B "$build" -G Ninja "${optimised[@]}" -DKVN_BUILD_BENCH=ON
cmake --build "$build"
# The Debian packages: lintian, AppStream, desktop entry, the client started from the package.
./scripts/check-package.sh "$build"

export XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# The threaded core under ThreadSanitizer: any report fails the run (exit code 66).
tsan=${KVN_TSAN_BUILD_DIR:-build-tsan}
tsan_tests=(tests/platform/platform_tests tests/kvnnet/kvnnet_tests tests/techclient/techclient_tests
            tests/integration/integration_tests)
cmake -S . -B "$tsan" -G Ninja "${optimised[@]}" -DKVN_SANITIZE=thread -DKVN_BUILD_GUI=OFF
cmake --build "$tsan" --target kvn-devserver kvn cli_tests "${tsan_tests[@]##*/}"
for t in "${tsan_tests[@]}"; do
  echo "ThreadSanitizer: $t"
  TSAN_OPTIONS="halt_on_error=0 exitcode=66" "$tsan/$t" --gtest_brief=1
done
# kvn forward's threads and pinned ports, in the test's own process and in kvn started by it as a
# program (which inherits the options: a report ends it with 66, a wrong exit code for its test).
echo "ThreadSanitizer: tests/cli/cli_tests (forward and ports)"
TSAN_OPTIONS="halt_on_error=0 exitcode=66" "$tsan/tests/cli/cli_tests" --gtest_brief=1 --gtest_filter='CliForward.*:CliPorts.*'

# Every test (its summary closes the output).
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2
