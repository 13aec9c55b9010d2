#!/usr/bin/env bash
# The fuzz targets for hours: builds them (clang, libFuzzer, ASan and UBSan) and runs each on
# its seed corpus for the given time, all at once, one job per target.
#   bench/fuzz_hours.sh [SECONDS_EACH] [NAME...]     default: 4 hours, every target
# New inputs gather in $FUZZ_WORK (default build-fuzz/work/NAME); a crash is written there as
# crash-*: minimise it (NAME_fuzz -minimize_crash=1 FILE), mend the fault, then keep the input as
# fuzz/corpus/NAME/<what it found> so the test set keeps catching it. Prints the executions per target.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-14400}"
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(station config tnc standin)
build_dir="${BUILD_DIR:-$root/build-fuzz}"
work="${FUZZ_WORK:-$build_dir/work}"

CXX="${CXX:-clang++}" cmake -S "$root" -B "$build_dir" -DMETEOBCN_FUZZ=ON -DMETEOBCN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j8 --target "${names[@]/%/_fuzz}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
pids=()
for name in "${names[@]}"; do
  mkdir -p "$work/$name"
  (cd "$work/$name" && "$build_dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
     -artifact_prefix="$work/$name/" "$work/$name" "$root/fuzz/corpus/$name" >"$work/$name.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || status=1
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/${names[$i]}.log" | grep -o '[0-9]*$' || echo "?")
  echo "${names[$i]}: $runs executions ($work/${names[$i]}.log)"
done
exit $status
