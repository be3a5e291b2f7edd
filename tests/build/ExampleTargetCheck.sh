#!/usr/bin/env bash
# ExampleTargetCheck.sh <build folder> <ninja>
# The target example (scripts/run-example.sh) builds what running the
# example takes: the engine, its plug-ins and helper programs, and the
# example's bytecode. It builds no test, fuzz target or benchmark, and at most
# half the steps of the whole build.
set -euo pipefail
dir=$1
ninja=$2

inputs=$("$ninja" -C "$dir" -t inputs example)
# Paths in the build folder are relative to it; sources are absolute.
bad=$(grep -E '^(tests|bench)/|(^|/)(fuzz_[^/]*|bench_[^/]*|qem_[^/]*_tests|libqem_test_support\.a)$' <<<"$inputs" || true)
if [ -n "$bad" ]; then
  printf 'example builds test, fuzz or benchmark files:\n%s\n' "$(head -n 20 <<<"$bad")"
  exit 1
fi
for needed in libqemengine.so libqemglut.so QemColladaReader QemMetafileRenderer QemImage.so QemImageDecoder QemMedia.so \
    examples/qem_make_examples; do
  if ! grep -qx "$needed" <<<"$inputs"; then
    echo "example does not build $needed"
    exit 1
  fi
done

example=$("$ninja" -C "$dir" -t commands example | wc -l)
all=$("$ninja" -C "$dir" -t commands | wc -l)
echo "example: $example of the build's $all steps"
if [ $((2 * example)) -gt "$all" ]; then
  echo "example takes more than half the build's steps"
  exit 1
fi
