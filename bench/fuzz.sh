#!/usr/bin/env bash
# Runs each libFuzzer target of fuzz/ for a given time and prints its figures.
#
#   bash bench/fuzz.sh [--merge] [SECONDS] [TARGET ...]
#
# SECONDS per target (default 60); TARGETs are names of fuzz/corpus/ folders (default: all).
# Targets run one after the other, each on one core, from the committed corpus plus a working
# corpus kept in build-fuzz/corpus/TARGET. A crashing input is saved as
# build-fuzz/artifacts/TARGET-crash-*; the script then stops with status 1.
# --merge afterwards adds to fuzz/corpus/TARGET the inputs found that reach new code.
# Needs clang with its libFuzzer runtime (Debian: clang); builds with the CMake preset "fuzz".
set -euo pipefail
cd "$(dirname "$0")/.."

merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(find fuzz/corpus -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found (Debian: apt-get install clang)" >&2
  exit 2
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build-fuzz/artifacts
printf '%-12s %8s %14s %10s %8s %8s\n' target seconds executions exec/s corpus result
status=0
for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  log=build-fuzz/$target.log
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  result=ok
  build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=4096 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "${dict[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1 || { result="FOUND (see $log)"; status=1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  size=$(find "$work" -type f | wc -l)
  printf '%-12s %8s %14s %10s %8s %8s\n' "$target" "$seconds" "${runs:-?}" "${rate:-?}" "$size" "$result"
done

if [ "$merge" = 1 ] && [ "$status" = 0 ]; then
  for target in "${targets[@]}"; do
    # Keeps the committed inputs and adds those of the working corpus that reach new code.
    build-fuzz/fuzz/${target}_fuzzer -merge=1 "fuzz/corpus/$target" \
      "build-fuzz/corpus/$target" >/dev/null 2>&1
    echo "merged: fuzz/corpus/$target holds $(find "fuzz/corpus/$target" -type f | wc -l) inputs"
  done
fi
exit "$status"
