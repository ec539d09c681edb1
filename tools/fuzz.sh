#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, -DKVORTEL_FUZZ=ON, in build-fuzz/) and runs each for
# SECONDS from the seed corpus in fuzz/corpus/ plus what earlier runs found (build-fuzz/corpus/).
# Any finding (a crash, a sanitizer report, a broken property) stops it with a non-zero status and
# leaves the input in build-fuzz/findings/.
#
#     bash tools/fuzz.sh [SECONDS] [HARNESS...]      (default 60 seconds, every harness)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKVORTEL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVORTEL_WERROR=ON >/dev/null
cmake --build build-fuzz

harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
  harnesses=()
  for seeds in fuzz/corpus/*/; do harnesses+=("$(basename "$seeds")"); done
fi

# Absolute paths: some harnesses work in a scratch folder of their own.
top="$PWD"
mkdir -p build-fuzz/findings
for harness in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$harness"
  echo "== $harness: $seconds s"
  if ! "$top/build-fuzz/bin/$harness" "$top/build-fuzz/corpus/$harness" \
      "$top/fuzz/corpus/$harness" -dict="$top/fuzz/script.dict" -max_total_time="$seconds" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$top/build-fuzz/findings/$harness-" \
      >"build-fuzz/$harness.log" 2>&1; then
    tail -n 40 "build-fuzz/$harness.log"
    echo "FINDING in $harness: see build-fuzz/findings/ and build-fuzz/$harness.log" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov: ' "build-fuzz/$harness.log" |
    tail -n 3
done
echo "No findings."
