#!/bin/sh
# The on-demand state reader is compiled for AVX2. An inline function its object emits (a weak
# symbol) could be the copy the linker keeps for every file, which would then need AVX2 as well:
# that object may define no weak symbol but the pointer to the exception personality routine.
# Usage: sharedinlinecode.sh DIR (searched for ondemandstate.cpp.o)
set -eu
object=$(find "$1" -name ondemandstate.cpp.o | head -n 1)
[ -n "$object" ] || { echo "no ondemandstate.cpp.o below $1" >&2; exit 1; }
shared=$(nm --defined-only "$object" | awk '$2 ~ /^[VWvwu]$/ && $3 != "DW.ref.__gxx_personality_v0" { print $3 }')
if [ -n "$shared" ]; then
  echo "$object defines inline code that other files may share:" >&2
  echo "$shared" | c++filt >&2
  exit 1
fi
echo "$object defines no inline code that other files share"
