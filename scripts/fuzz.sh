#!/usr/bin/env bash
# scripts/fuzz.sh <target|all> [seconds]
# Builds the libFuzzer targets with clang in build-fuzz/ (scripts/sanitize-build.sh)
# and runs the named target (or each one) for the given time from its seed
# corpus.
#
# QEM_FUZZ_JOBS=<n>: how many targets run at once (default 2).
# QEM_FUZZ_BUILD=0: run what build-fuzz/ holds, without building it first.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}
jobs=${QEM_FUZZ_JOBS:-2}

dir=build-fuzz
# The leaks that libraries keep for the process (tests/lsan.supp) are theirs,
# not findings, also when the script runs on its own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp}
if [ "${QEM_FUZZ_BUILD:-1}" = 0 ]; then
  :
elif [ "$target" = all ]; then
  scripts/sanitize-build.sh qem_fuzz
else
  scripts/sanitize-build.sh qem_fuzz_seeds "$target"
fi

bin=$dir/tests/fuzz
seeds=$dir/seeds
rm -rf "$seeds"
"$bin/qem_fuzz_seeds" "$seeds"

if [ "$target" = all ]; then
  targets=$(find "$bin" -maxdepth 1 -type f -executable -name "fuzz_*" -printf "%f\n" | sort)
else
  targets=$target
fi

# The readers of model, motion and dump files take inputs up to 1 MiB, where
# a reader out of proportion to its input shows, and may not ask for more
# than 512 MiB at once.
model_readers="fuzz_aam_mesh fuzz_txt_mesh fuzz_vrml_mesh fuzz_vrml_character fuzz_asf fuzz_rtg_mesh
  fuzz_skeleton_file fuzz_bvh_motion fuzz_character_settings fuzz_mesh_restore fuzz_character_restore"

# One target's run; its report comes out in one piece when it ends.
run_target() {
  local t=$1
  local corpus=$dir/corpus/$t log=$dir/$t.log
  local limits=()
  case " $(echo $model_readers) " in
    *" $t "*) limits=(-max_len=1048576 -malloc_limit_mb=512) ;;
  esac
  mkdir -p "$corpus" "$seeds/$t"
  # -close_fd_mask=2: the readers' own messages on standard error would flood
  # the log; libFuzzer keeps its output and the sanitizers' reports.
  if ! "$bin/$t" "$corpus" "$seeds/$t" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
      "${limits[@]}" >"$log" 2>&1; then
    printf '%s\nfuzz: %s FAILED (log: %s)\n' "$(tail -n 60 "$log")" "$t" "$log"
    return 1
  fi
  printf 'fuzz: %s for %ss\n%s\n' "$t" "$seconds" \
    "$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true)"
}
export -f run_target
export dir bin seeds seconds model_readers

# xargs runs the targets $jobs at a time and fails if any of them failed.
if ! printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}; then
  echo "fuzz: a target failed"
  exit 1
fi
