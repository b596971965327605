#!/bin/sh
# Compares the register program of a build with the one of commit 8073919 (the last that
# scanned the register once per query) on large generated workloads: the report, the
# register, the standard output, the console's text and the exit status, byte for byte,
# with -nodebug and without an argument, standard input at its end.
#
#   bench/compare_old.sh BUILD_DIR ["WORKLOAD" ...]
#
# A WORKLOAD is the generator's arguments ("shape=NAME key=value ..."); without any, a set of
# shapes at full size. The old program is built once under $OLD_DIR (default
# /tmp/sectreg-old-8073919) from `git archive 8073919`.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [\"WORKLOAD\" ...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
repo=$(cd "$(dirname "$0")/.." && pwd)
old=${OLD_DIR:-/tmp/sectreg-old-8073919}
gen="$build/bench/workload_gen"
new="$build/sectreg/sectreg"

if [ ! -x "$old/build/sectreg/sectreg" ]; then
    rm -rf "$old"
    mkdir -p "$old/src"
    git -C "$repo" archive 8073919 | tar -x -C "$old/src"
    cmake -S "$old/src" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DSECTREG_BENCH=OFF >/dev/null
    cmake --build "$old/build" -j8 --target sectreg >/dev/null
fi

if [ $# -eq 0 ]; then
    set -- "shape=batch" \
        "shape=many crat=50000 add=50000 section_queries=100" \
        "shape=none" \
        "shape=empty crat=100000 add=100000" \
        "shape=corrections crat=100000 add=100000 corrections=3000" \
        "shape=faulty"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for w in "$@"; do
    for arg in -nodebug ""; do
        for side in old new; do
            rm -rf "$work/$side"
            mkdir "$work/$side"
            # shellcheck disable=SC2086
            "$gen" "$work/$side" $w
            prog="$new"
            [ $side = old ] && prog="$old/build/sectreg/sectreg"
            set +e
            (cd "$work/$side" && env -i "$prog" $arg </dev/null >stdout.txt 2>stderr.txt)
            echo $? >"$work/$side/status.txt"
            set -e
        done
        same=yes
        for f in l7_out.txt binary.bin stdout.txt stderr.txt status.txt; do
            cmp -s "$work/old/$f" "$work/new/$f" || { same=no; echo "  differs: $f"; }
        done
        size=$(wc -c <"$work/new/l7_out.txt")
        echo "$same  [$w] ${arg:-(no argument)}  report $size bytes, status $(cat "$work/new/status.txt")"
        [ $same = yes ] || failed=1
    done
done
exit $failed
