#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted as the root .clang-format says.
# Changes nothing; lists each difference and exits non-zero when there is any.
set -euo pipefail

cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "check-format: no tracked sources found" >&2
  exit 2
fi

if clang-format --style=file --dry-run -Werror "${files[@]}"; then
  echo "check-format: ${#files[@]} files formatted"
else
  echo "check-format: files differ from .clang-format (clang-format -i FILE fixes one)" >&2
  exit 1
fi
