#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ and runs each one.
#   fuzz/run.sh              every target for 20 seconds (the CI run)
#   fuzz/run.sh 600          every target for 600 seconds
#   fuzz/run.sh -runs=100000 every target for a fixed number of inputs
# Each target starts from its checked-in seeds (fuzz/corpus/<target>);
# new inputs go to build-fuzz/corpus/<target>, crashes to
# build-fuzz/crashes/. The figures of each run are in its last lines.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
limit=${1:-20}
case "$limit" in
  -runs=*) budget="$limit" ;;
  *) budget="-max_total_time=$limit" ;;
esac

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target fuzz_scanner fuzz_stylesheet fuzz_references fuzz_records fuzz_settings fuzz_stamper_copy fuzz_convert >/dev/null

status=0
mkdir -p "$build/crashes"
for target in scanner stylesheet references records settings stamper_copy convert; do
  mkdir -p "$build/corpus/$target"
  echo "== fuzz_$target"
  if ! (cd "$build" && "./fuzz_$target" "$budget" -rss_limit_mb=1024 -max_len=65536 \
        -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 \
        "$build/corpus/$target" "$here/corpus/$target" 2>&1 |
        grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)"); then
    :
  fi
  if ls "$build/crashes/$target-"* >/dev/null 2>&1; then
    echo "fuzz_$target: crash inputs in $build/crashes" >&2
    status=1
  fi
done
exit $status
