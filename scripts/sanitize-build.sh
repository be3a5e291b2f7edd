#!/usr/bin/env bash
# scripts/sanitize-build.sh [target]...
# Configures build-fuzz/ and builds the named targets, or everything: one
# clang build whose code carries AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage hooks, for the test suite under the sanitizers and
# for the fuzz targets alike. Each folder's files compile eight to a unit.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
# A folder configured for another compiler is made anew.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEM_FUZZ=ON -DQEM_BUILD_BENCH=OFF \
  -DQEM_DEBUG_INFO=lines -DQEM_UNITY=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}"
