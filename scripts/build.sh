#!/usr/bin/env bash
# scripts/build.sh [--target <target>]... [cmake configure arguments]
# Configures build/ (RelWithDebInfo with line tables, each folder's files
# compiled eight to a unit, unless the arguments say otherwise) and builds
# the named targets, or everything: the engine, its tests and benchmarks.
# The example and the tests share the folder, so each build reuses what the
# other compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEM_DEBUG_INFO=lines -DQEM_UNITY=ON "$@" >/dev/null
cmake --build build "${targets[@]}"
