#!/bin/sh
# Benchmark of every export against the machine's floor.
#
#   bench/run-bench.sh [BUILD_DIR [REPEATS]]
#
# Builds the tool (Release) and the fixture builder into BUILD_DIR (default
# /tmp/tallyvale-bench), generates data sets of 1,000, 8,000 and 65,535 splits
# and transactions with 300 accounts, and runs each export on each set
# REPEATS times (default 7), keeping the best time. For every run it prints
# the wall time, the peak resident memory, and the ratio of the time to the
# floor: cat of the three input files and of the output into a file on the
# same disk, measured the same way, in the same run. Times include process
# start-up, for the tool and for cat alike. Then it prints the growth from
# 8,000 to 65,535 records.
#
# The split listing and the GnuCash book are also run with -U (texts in
# UTF-8), and the cost of -U over the same export without it is printed.
#
# Targets on the 65,535 set: time within 3x the floor, peak memory within the
# input size plus 16 MiB, growth at most 10, -U at most 15% slower than the
# same export without it. Exit status 1 when one is missed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${1:-/tmp/tallyvale-bench}
repeats=${2:-7}
sizes="1000 8000 65535"
accounts=300

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tallyvale2csv tallyvale-build -j"${JOBS:-4}" >/dev/null
"${CXX:-c++}" -O2 -Wall -Wextra -o "$build/bench-measure" "$here/measure.cpp"
tool=$build/tallyvale2csv
builder=$build/tools/tallyvale-build
measure=$build/bench-measure
data=$build/bench-data
rm -rf "$data"
mkdir -p "$data"

for n in $sizes; do
    "$builder" --generate "$n" "$accounts" "$data/$n/in"
    "$builder" --generate "$n" "$accounts" "$data/$n/orphans" --orphan-half
done

# best CMD...: runs the command REPEATS times (after "prepare", when set) and
# prints "<best seconds> <largest peak KiB> 0", or "0 0 <status>" when the
# tool fails.
prepare=
measure_options=
best() {
    best_time= peak=0
    i=0
    while [ "$i" -lt "$repeats" ]; do
        if [ -n "$prepare" ]; then eval "$prepare"; fi
        set -- $("$measure" "$@") "$@"
        t=$1 kib=$2 code=$3
        shift 5
        if [ "$code" != 0 ]; then
            echo "0 0 $code"
            return
        fi
        if [ -z "$best_time" ] || awk "BEGIN { exit !($t < $best_time) }"; then best_time=$t; fi
        if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
        i=$((i + 1))
    done
    echo "$best_time $peak 0"
}

# floor INPUTS DIR OUTPUT...: best time of cat of the three databases in
# INPUTS and of the outputs into a file in DIR; OUTPUT "qif" or "ofx" stands
# for every QIF or OFX file in DIR.
floor() {
    inputs=$1 d=$2
    shift 2
    if [ "$1" = qif ] || [ "$1" = ofx ]; then
        set -- "$d"/*."$1"
    fi
    best_time= i=0
    while [ "$i" -lt "$repeats" ]; do
        rm -f "$d/floor.out"
        set -- $("$measure" --stdout "$d/floor.out" cat "$inputs/TallyVale-Accounts.pdb" \
            "$inputs/TallyVale-Splits.pdb" "$inputs/TallyVale-Transactions.pdb" "$@") "$@"
        t=$1
        shift 5
        if [ -z "$best_time" ] || awk "BEGIN { exit !($t < $best_time) }"; then best_time=$t; fi
        i=$((i + 1))
    done
    rm -f "$d/floor.out"
    echo "$best_time"
}

results=$data/results
: > "$results"
printf '%-7s %-9s %10s %10s %7s %10s %10s %11s\n' set export time_ms floor_ms ratio peak_KiB limit_KiB output_KiB
for n in $sizes; do
    in=$data/$n/in
    orphans=$data/$n/orphans
    for export in listing listing-U verbose account trans gnucash gnucash-U ledger beancount postings qif ofx clean; do
        # Every run writes new files, as the floor does: replacing a file
        # costs the file system more than creating one, on both sides alike.
        prepare="rm -f '$in/out.txt' '$in/out.gnucash' '$in/out.journal' '$in/out.beancount' '$in/out.csv'"
        dir=$in
        case $export in
            listing) out=$in/out.txt; set -- -d "$in" -o out.txt ;;
            listing-U) out=$in/out.txt; set -- -d "$in" -o out.txt -U ;;
            verbose) out=$in/out.txt; set -- -d "$in" -v -o out.txt ;;
            account) out=$in/out.txt; set -- -d "$in" -A -o out.txt ;;
            trans) out=$in/out.txt; set -- -d "$in" -T -o out.txt ;;
            gnucash) out=$in/out.gnucash; set -- -d "$in" -G -o out.gnucash ;;
            gnucash-U) out=$in/out.gnucash; set -- -d "$in" -G -o out.gnucash -U ;;
            ledger) out=$in/out.journal; set -- -d "$in" -L -o out.journal ;;
            beancount) out=$in/out.beancount; set -- -d "$in" -B -o out.beancount ;;
            postings) out=$in/out.csv; set -- -d "$in" -P -o out.csv ;;
            qif)
                # The QIF files go into the run's directory: a directory of
                # their own beside copies of the inputs.
                dir=$data/$n/qif
                rm -rf "$dir"
                mkdir -p "$dir"
                cp "$in"/TallyVale-*.pdb "$dir/"
                prepare="rm -f '$dir'/*.qif"
                set -- -d "$dir" -q
                ;;
            ofx)
                # The statements go into the run's directory, as the QIF
                # files do.
                dir=$data/$n/ofx
                rm -rf "$dir"
                mkdir -p "$dir"
                cp "$in"/TallyVale-*.pdb "$dir/"
                prepare="rm -f '$dir'/*.ofx"
                set -- -d "$dir" -X
                ;;
            clean)
                # Each repetition repairs a fresh copy with half the splits
                # orphaned.
                dir=$data/$n/clean
                rm -rf "$dir"
                mkdir -p "$dir"
                cp "$orphans"/TallyVale-*.pdb "$dir/"
                prepare="cp '$orphans/TallyVale-Splits.pdb' '$dir/TallyVale-Splits.pdb'"
                # Its line for each removed split goes to a file, as a user
                # keeping them would have it.
                measure_options="--stderr $dir/removed.txt"
                set -- -d "$dir" -c
                ;;
        esac
        set -- $(best $measure_options "$tool" "$@")
        measure_options=
        time=$1 peak=$2
        if [ "$3" != 0 ]; then
            printf '%-7s %-9s the run failed (status %s)\n' "$n" "$export" "$3"
            echo "$n $export failed" >> "$results"
            continue
        fi
        inputs=$in
        case $export in
            qif) out=qif output_bytes=$(cat "$dir"/*.qif | wc -c) ;;
            ofx) out=ofx output_bytes=$(cat "$dir"/*.ofx | wc -c) ;;
            clean)
                # Its outputs are the repaired database and the lines.
                out="$dir/TallyVale-Splits.pdb $dir/removed.txt" inputs=$orphans
                output_bytes=$(cat $out | wc -c)
                ;;
            *) output_bytes=$(wc -c < "$out") ;;
        esac
        floor_time=$(floor "$inputs" "$dir" $out)
        input_bytes=$(cat "$inputs"/TallyVale-*.pdb | wc -c)
        limit=$(((input_bytes + 16 * 1024 * 1024) / 1024))
        ratio=$(awk "BEGIN { printf \"%.2f\", $time / $floor_time }")
        printf '%-7s %-9s %10.2f %10.2f %7s %10s %10s %11s\n' "$n" "$export" \
            "$(awk "BEGIN { print $time * 1000 }")" "$(awk "BEGIN { print $floor_time * 1000 }")" "$ratio" \
            "$peak" "$limit" "$((output_bytes / 1024))"
        echo "$n $export $time $floor_time $ratio $peak $limit" >> "$results"
    done
done

echo
printf '%-9s %14s %10s %8s\n' export growth_8k_64k ratio_64k memory
missed=0
for export in listing listing-U verbose account trans gnucash gnucash-U ledger beancount postings qif ofx clean; do
    small=$(awk -v e="$export" '$1 == 8000 && $2 == e { print $3 }' "$results")
    line=$(awk -v e="$export" '$1 == 65535 && $2 == e' "$results")
    set -- $line
    if [ "$3" = failed ] || [ -z "$small" ] || [ "$small" = failed ]; then
        printf '%-9s %14s\n' "$export" "the run failed"
        missed=1
        continue
    fi
    growth=$(awk "BEGIN { printf \"%.2f\", $3 / $small }")
    verdict=ok
    if awk "BEGIN { exit !($5 > 3 || $growth > 10) }" || [ "$6" -gt "$7" ]; then
        verdict=MISSED
        missed=1
    fi
    printf '%-9s %14s %10s %8s  %s\n' "$export" "$growth" "$5" "$6/$7" "$verdict"
done

echo
printf '%-9s %16s\n' export cost_of_-U_64k
for export in listing gnucash; do
    plain=$(awk -v e="$export" '$1 == 65535 && $2 == e { print $3 }' "$results")
    utf8=$(awk -v e="$export-U" '$1 == 65535 && $2 == e { print $3 }' "$results")
    if [ -z "$plain" ] || [ "$plain" = failed ] || [ -z "$utf8" ] || [ "$utf8" = failed ]; then
        printf '%-9s %16s\n' "$export" "the run failed"
        missed=1
        continue
    fi
    cost=$(awk "BEGIN { printf \"%+.1f%%\", ($utf8 / $plain - 1) * 100 }")
    verdict=ok
    if awk "BEGIN { exit !($utf8 > $plain * 1.15) }"; then
        verdict=MISSED
        missed=1
    fi
    printf '%-9s %16s  %s\n' "$export" "$cost" "$verdict"
done
exit $missed
