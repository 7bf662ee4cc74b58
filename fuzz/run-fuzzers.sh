#!/bin/sh
# Builds the fuzz targets with clang into DIR and runs each of them, at the
# same time, for SECONDS on a scratch copy of its seed corpus and regression
# inputs. Fails (status 1) when a target crashes, leaks, hangs, trips a
# sanitizer or breaks one of its checks; the failing input is kept in
# DIR/fuzz-work/<target>/artifacts/.
#
#   fuzz/run-fuzzers.sh DIR SECONDS
#
# Environment: CXX_FUZZ (default clang++), FUZZ_TARGETS (default all three),
# FUZZ_FLAGS (more libFuzzer flags, e.g. "-fork=2 -ignore_crashes=1" for long
# runs), FUZZ_RESUME (a DIR of an earlier run whose corpora seed this one).
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 DIR SECONDS" >&2
    exit 2
fi
# Absolute, since each target runs in its own working directory.
dir=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
targets=${FUZZ_TARGETS:-"pdb_open decoders whole_run"}
extra=${FUZZ_FLAGS:-}

cmake -S "$source_dir" -B "$dir" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" -DTALLYVALE_FUZZ=ON \
    -DTALLYVALE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
for target in $targets; do
    cmake --build "$dir" --target "fuzz_$target" -j"${JOBS:-4}" >/dev/null
done

# The targets' scratch files, in memory when the system has /dev/shm.
scratch_base=/dev/shm
if [ ! -w "$scratch_base" ]; then scratch_base=${TMPDIR:-/tmp}; fi
scratch=$(mktemp -d "$scratch_base/tallyvale-fuzzers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TALLYVALE_FUZZ_SCRATCH="$scratch"

for target in $targets; do
    work=$dir/fuzz-work/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    for seeds in "$here/corpus/$target" "$here/regressions/$target" \
        ${FUZZ_RESUME:+"$FUZZ_RESUME/fuzz-work/$target/corpus"}; do
        if [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ]; then cp "$seeds"/* "$work/corpus/"; fi
    done
    max_len=4096
    if [ "$target" = whole_run ]; then max_len=8192; fi
    (
        cd "$work"
        # shellcheck disable=SC2086
        "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len="$max_len" -artifact_prefix="$work/artifacts/" -print_final_stats=1 $extra \
            "$work/corpus" > "$work/log" 2>&1
        echo $? > "$work/status"
    ) &
done
wait

failed=0
passed_count=0
failed_count=0
for target in $targets; do
    work=$dir/fuzz-work/$target
    status=$(cat "$work/status" 2>/dev/null || echo 1)
    # With -jobs the workers log to fuzz-*.log files of their own.
    logs=$(ls "$work"/log "$work"/fuzz-*.log 2>/dev/null || true)
    runs=0
    for log in $logs; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        # The fork mode reports progress lines only: "#<runs>: cov: ...".
        if [ -z "$n" ]; then n=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$log" | tail -1); fi
        runs=$((runs + ${n:-0}))
    done
    # shellcheck disable=SC2086
    if [ "$status" != 0 ] || [ -n "$(ls -A "$work/artifacts")" ] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed' $logs; then
        echo "FAIL fuzz_$target after $runs runs (status $status); log: $work/log"
        # shellcheck disable=SC2086
        grep -hE -A25 'ERROR:|runtime error:|fuzz check failed' $logs | head -60
        ls "$work/artifacts"
        failed=1
        failed_count=$((failed_count + 1))
    else
        echo "ok   fuzz_$target: $runs runs in ${seconds}s, corpus $(ls "$work/corpus" | wc -l) inputs"
        passed_count=$((passed_count + 1))
    fi
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit $failed
