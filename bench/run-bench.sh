#!/bin/sh
# Benchmark of every export against the machine's floor.
#
#   bench/run-bench.sh [BUILD_DIR [REPEATS [BASELINE]]]
#
# Builds the tool (Release) and the fixture builder into BUILD_DIR (default
# /tmp/tallyvale-bench), generates data sets with 300 accounts, and runs each
# export on each set REPEATS times (default 7), keeping the best time. The
# sets: 1,000, 8,000 and 65,535 splits and transactions, the splits in the
# order of their transactions; and three of 65,535: "random" (the splits in
# random order, each pointing at a transaction anywhere in the file),
# "disorder" (the transactions' unique IDs out of order) and "orphans" (every
# second split names a transaction that does not exist).
#
# For every run it prints the wall time, the peak resident memory, and the
# ratio of the time to the floor: cat of the three input files and of the
# output into a file on the same disk, measured the same way, in the same
# run. Times include process start-up, for the tool and for cat alike. Then
# it prints the growth from 8,000 to 65,535 records, the ratios on the four
# sets of 65,535, and the cost of -U.
#
# The split listing and the GnuCash book are also run with -U (texts in
# UTF-8), and the cost of -U over the same export without it is printed.
#
# With BASELINE (a git revision), the tool is also built from that revision
# and each repetition runs both, one after the other (taking turns at going
# first), so that both see the machine alike; each row then adds the baseline's best time and the median
# over the repetitions of the tool's time over the baseline's, and says
# whether the two wrote different bytes.
#
# Targets on the 65,535 set: every export within 3x the floor, peak memory
# within the input size plus 16 MiB, growth at most 10, -U at most 15% slower
# than the same export without it. On the other sets of 65,535: the same
# memory target. Each export's own ratio targets, on the 65,535 set and on
# the random set, are in "targets_65535" and "targets_random" below; those
# in "enforced" (set:export) fail the run when missed, the others are
# printed as "over (not yet a target)". With BASELINE, every output the same
# as the baseline's. Exit status 1 when a target is missed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${1:-/tmp/tallyvale-bench}
repeats=${2:-7}
baseline=${3:-}
sizes="1000 8000 65535"
large="65535 random disorder orphans"
sets="$sizes random disorder orphans"
accounts=300
exports="listing listing-U verbose account trans gnucash gnucash-U ledger beancount qif-book postings json qif ofx clean"
# Each export's ratio target (export:ratio) on the 65,535 set and on the
# random set, and those of them (set:export) that fail the run when missed.
targets_65535="listing:2 verbose:2 account:2 trans:2 ledger:2 beancount:2 postings:2 json:2 gnucash:1.5 qif-book:2.5 ofx:2.5 qif:2.5"
targets_random="listing:2 listing-U:3 verbose:3 account:3 trans:3 gnucash:3 gnucash-U:3 ledger:3 beancount:3 qif-book:3 postings:3 json:3 qif:3 ofx:3 clean:3"
# Every target is enforced but the QIF book's and the OFX statements' 2.5x
# on the 65,535 set, which sit within noise of their line (bench/README.md).
enforced="65535:listing 65535:verbose 65535:account 65535:trans 65535:ledger 65535:beancount 65535:postings 65535:json 65535:gnucash 65535:qif"
for t in $targets_random; do enforced="$enforced random:${t%%:*}"; done

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tallyvale2csv tallyvale-build -j"${JOBS:-4}" >/dev/null
"${CXX:-c++}" -O2 -Wall -Wextra -o "$build/bench-measure" "$here/measure.cpp"
tool=$build/tallyvale2csv
builder=$build/tools/tallyvale-build
measure=$build/bench-measure
base_tool=
if [ -n "$baseline" ]; then
    base_source=$build/baseline-source
    rm -rf "$base_source"
    mkdir -p "$base_source"
    git -C "$source_dir" archive "$baseline" | tar -x -C "$base_source"
    cmake -S "$base_source" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build/baseline" --target tallyvale2csv -j"${JOBS:-4}" >/dev/null
    base_tool=$build/baseline/tallyvale2csv
    echo "baseline: $baseline ($(git -C "$source_dir" rev-parse --short "$baseline"))"
fi
data=$build/bench-data
rm -rf "$data"
mkdir -p "$data"

for s in $sets; do
    n=$s flags=
    case $s in
        random) n=65535 flags=--random-links ;;
        disorder) n=65535 flags=--shuffled-uids ;;
        orphans) n=65535 flags=--orphan-half ;;
    esac
    "$builder" --generate "$n" "$accounts" "$data/$s/in" $flags
    "$builder" --generate "$n" "$accounts" "$data/$s/orphans" --orphan-half $flags
done

# best CMD...: runs the command REPEATS times (after "prepare", when set) and
# prints "<best seconds> <largest peak KiB> 0", or "0 0 <status>" when the
# tool fails. With a baseline, each repetition also runs the baseline's tool
# with the same arguments, after the tool in even repetitions and before it
# in odd ones, and "<baseline's best seconds> <median ratio> <same>" follow,
# same being 1 when both wrote the same bytes.
prepare=
measure_options=
ratios=$data/ratios
best() {
    best_time= peak=0 base_time= same=1
    : > "$ratios"
    i=0
    while [ "$i" -lt "$repeats" ]; do
        # With a baseline the two take turns at going first: on this machine
        # the second of two runs back to back tends to be a few percent faster.
        order=tool
        if [ -n "$base_tool" ]; then
            order="tool base"
            if [ $((i % 2)) = 1 ]; then order="base tool"; fi
        fi
        for who in $order; do
            if [ -n "$prepare" ]; then eval "$prepare"; fi
            program=$tool
            if [ "$who" = base ]; then program=$base_tool; fi
            set -- $("$measure" $measure_options "$program" "$@") "$@"
            r=$1 kib=$2 code=$3
            shift 5
            if [ "$code" != 0 ]; then
                if [ "$who" = base ]; then code=baseline-$code; fi
                echo "0 0 $code"
                return
            fi
            if [ "$who" = tool ]; then
                t=$r
                if [ -z "$best_time" ] || awk "BEGIN { exit !($t < $best_time) }"; then best_time=$t; fi
                if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
                if [ "$i" = 0 ] && [ -n "$base_tool" ]; then mine=$(output_sum); fi
            else
                b=$r
                if [ "$i" = 0 ] && [ "$(output_sum)" != "$mine" ]; then same=0; fi
                if [ -z "$base_time" ] || awk "BEGIN { exit !($b < $base_time) }"; then base_time=$b; fi
            fi
        done
        if [ -n "$base_tool" ]; then awk "BEGIN { print $t / $b }" >> "$ratios"; fi
        i=$((i + 1))
    done
    if [ -n "$base_tool" ]; then
        # The baseline may have written last: the tool writes its outputs once
        # more, so that the output size and the floor are its own (they differ
        # where the baseline writes other bytes, or lacks the export).
        if [ -n "$prepare" ]; then eval "$prepare"; fi
        "$measure" $measure_options "$tool" "$@" >/dev/null
        echo "$best_time $peak 0 $base_time $(sort -g "$ratios" | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }') $same"
    else
        echo "$best_time $peak 0"
    fi
}

# output_sum: a checksum of what the current export wrote.
output_sum() {
    case $export in
        qif | ofx) cat "$dir"/*."$export" 2>/dev/null | cksum ;;
        clean) cat "$dir/TallyVale-Splits.pdb" "$dir/removed.txt" | cksum ;;
        *) cksum < "$out" ;;
    esac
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
missed=0
printf '%-8s %-9s %10s %10s %7s %10s %10s %11s' set export time_ms floor_ms ratio peak_KiB limit_KiB output_KiB
if [ -n "$base_tool" ]; then printf ' %10s %8s' base_ms vs_base; fi
echo
for s in $sets; do
    in=$data/$s/in
    orphans=$data/$s/orphans
    for export in $exports; do
        # Every run writes new files, as the floor does: replacing a file
        # costs the file system more than creating one, on both sides alike.
        prepare="rm -f '$in/out.txt' '$in/out.gnucash' '$in/out.journal' '$in/out.beancount' '$in/out.csv' '$in/out.json'"
        dir=$in
        # The lines about damaged records go to a file.
        measure_options="--stderr $data/$s/errors.txt"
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
            qif-book) out=$in/out.qif; prepare="rm -f '$out'"; set -- -d "$in" -Q -o out.qif ;;
            postings) out=$in/out.csv; set -- -d "$in" -P -o out.csv ;;
            json) out=$in/out.json; set -- -d "$in" -J -o out.json ;;
            qif | ofx)
                # The QIF files or the statements go into the run's
                # directory: a directory of their own beside copies of the
                # inputs.
                dir=$data/$s/$export
                rm -rf "$dir"
                mkdir -p "$dir"
                cp "$in"/TallyVale-*.pdb "$dir/"
                prepare="rm -f '$dir'/*.$export"
                option=-q
                if [ "$export" = ofx ]; then option=-X; fi
                set -- -d "$dir" "$option"
                ;;
            clean)
                # Each repetition repairs a fresh copy with half the splits
                # orphaned.
                dir=$data/$s/clean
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
        set -- $(best "$@")
        measure_options=
        time=$1 peak=$2
        if [ "$3" != 0 ]; then
            printf '%-8s %-9s the run failed (status %s)\n' "$s" "$export" "$3"
            echo "$s $export failed" >> "$results"
            missed=1
            continue
        fi
        inputs=$in
        case $export in
            qif | ofx) out=$export output_bytes=$(cat "$dir"/*."$export" | wc -c) ;;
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
        printf '%-8s %-9s %10.2f %10.2f %7s %10s %10s %11s' "$s" "$export" \
            "$(awk "BEGIN { print $time * 1000 }")" "$(awk "BEGIN { print $floor_time * 1000 }")" "$ratio" \
            "$peak" "$limit" "$((output_bytes / 1024))"
        if [ -n "$base_tool" ]; then
            printf ' %10.2f %8.3f' "$(awk "BEGIN { print $4 * 1000 }")" "$5"
            if [ "$6" != 1 ]; then
                printf '  MISSED: not the same bytes as the baseline'
                missed=1
            fi
        fi
        echo
        echo "$s $export $time $floor_time $ratio $peak $limit" >> "$results"
    done
done

echo
printf '%-9s %14s %10s %8s\n' export growth_8k_64k ratio_64k memory
for export in $exports; do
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

# The ratios to the floor on the sets of 65,535, and each export's targets
# on the 65,535 and the random set.
target_of() {
    for t in $1; do
        if [ "${t%%:*}" = "$2" ]; then echo "${t#*:}"; return; fi
    done
    echo -
}
echo
printf '%-9s' export
for s in $large; do printf ' %9s' "$s"; done
printf ' %12s %13s\n' target_65535 target_random
for export in $exports; do
    printf '%-9s' "$export"
    verdict=ok
    ratio_65535= random_ratio=
    for s in $large; do
        set -- $(awk -v s="$s" -v e="$export" '$1 == s && $2 == e' "$results")
        if [ "$#" = 0 ] || [ "$3" = failed ]; then
            printf ' %9s' failed
            verdict=MISSED
            continue
        fi
        printf ' %9s' "$5"
        if [ "$6" -gt "$7" ]; then verdict="MISSED (memory on $s)"; fi
        if [ "$s" = 65535 ]; then ratio_65535=$5; fi
        if [ "$s" = random ]; then random_ratio=$5; fi
    done
    target_65535=$(target_of "$targets_65535" "$export")
    target_random=$(target_of "$targets_random" "$export")
    printf ' %12s %13s' "$target_65535" "$target_random"
    if [ "$verdict" = ok ]; then
        over=
        for pair in "65535 $target_65535 $ratio_65535" "random $target_random $random_ratio"; do
            set -- $pair
            if [ "$2" != - ] && awk "BEGIN { exit !($3 > $2) }"; then
                case " $enforced " in
                    *" $1:$export "*) verdict=MISSED over="$over $1" ;;
                    *) if [ "$verdict" = ok ]; then verdict=over; fi; over="$over $1" ;;
                esac
            fi
        done
        case $verdict in
            MISSED) verdict="MISSED (over on$over)" ;;
            over) verdict="over on$over (not yet a target)" ;;
        esac
    fi
    case $verdict in MISSED*) missed=1 ;; esac
    printf '  %s\n' "$verdict"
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
