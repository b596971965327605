#!/bin/bash
# Two builds of the batch side by side on one workload, in pairs: each pair runs both, in turn
# A B, then B A in the next pair, into fresh outputs, with the disk settled before each run
# (untimed). Prints the medians and quartiles of the wall time, the CPU and user time of each,
# and the median of the pair ratios B / A. Writes only into the workload's folder.
#
#   bench/pairs.sh FOLDER A B [PAIRS] [CPUS]
#
# FOLDER: a workload made by workload_gen (its outputs are replaced); A, B: the two programs;
# PAIRS: default 15; CPUS: a taskset list, default every processor (e.g. 3 for one).
set -euo pipefail
if [ $# -lt 3 ]; then
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
dir=$1 a=$(realpath "$2") b=$(realpath "$3") pairs=${4:-15} cpus=${5:-0-$(($(nproc) - 1))}
times=$(mktemp)
trap 'rm -f "$times"' EXIT
for i in $(seq "$pairs"); do
    order="A B"
    [ $((i % 2)) = 0 ] && order="B A"
    for which in $order; do
        prog=$a
        [ "$which" = B ] && prog=$b
        rm -f "$dir/l7_out.txt" "$dir/binary.bin"
        sync -f "$dir/crat.dat"
        TIMEFORMAT="$which %R %U %S"
        { time (cd "$dir" && taskset -c "$cpus" "$prog" -nodebug </dev/null >stdout.txt 2>/dev/null); } 2>>"$times"
        sync -f "$dir/crat.dat"
    done
done
# Median and quartiles (nearest rank) of the numbers on standard input.
stats() { sort -g | awk '{v[NR] = $1} END {
    printf "%.3f (%.3f-%.3f)", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'; }
for which in A B; do
    prog=$a
    [ "$which" = B ] && prog=$b
    echo "$which wall $(awk -v k=$which '$1 == k {print $2}' "$times" | stats) s," \
        "cpu $(awk -v k=$which '$1 == k {print $3 + $4}' "$times" | stats) s," \
        "user $(awk -v k=$which '$1 == k {print $3}' "$times" | stats) s  $prog"
done
# Pair i: the i-th run of A and the i-th of B.
echo "B / A paired $(awk '$1 == "A" {a[++na] = $2} $1 == "B" {b[++nb] = $2}
    END {for (i = 1; i <= na && i <= nb; ++i) print b[i] / a[i]}' "$times" | stats), $pairs pairs"
