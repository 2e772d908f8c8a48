#!/bin/sh
# Runs every benchmark program of a build folder in turn, printing each one's
# name and output; those that draw run under xvfb-run. With a core list (as
# taskset takes it, "3" or "2-5") each benchmark is held to those cores.
# Exits with status 1 when any benchmark failed.
#
#   bench/runall.sh build [CORES]
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1/bench" ]; then
    echo "usage: $0 BUILD-FOLDER [CORES]  (BUILD-FOLDER holds bench/bench_*)" >&2
    exit 2
fi
build=$1
cores=${2:-}
sources=$(cd "$(dirname "$0")" && pwd)
pin=""
if [ -n "$cores" ]; then
    command -v taskset >/dev/null || { echo "taskset is missing" >&2; exit 2; }
    pin="taskset -c $cores"
fi

failed=""
count=0
for program in "$build"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=${program##*/bench_}
    count=$((count + 1))
    echo "== bench_$name${cores:+ (cores $cores)}"
    start=$(date +%s)
    # The benchmarks that open a GL window, or start the program in one,
    # need a display.
    if grep -q 'benchgl\.h\|SDL_SetVideoMode\|getenv("DISPLAY")' "$sources/$name.cpp" 2>/dev/null; then
        xvfb-run -a -s "-screen 0 1024x768x24" $pin "$program" 2>&1
    else
        $pin "$program" 2>&1
    fi
    status=$?
    echo "-- bench_$name: exit status $status, $(( $(date +%s) - start )) s"
    echo
    [ $status -eq 0 ] || failed="$failed bench_$name"
done

if [ $count -eq 0 ]; then
    echo "no benchmark programs in $build/bench" >&2
    exit 1
fi
if [ -n "$failed" ]; then
    echo "failed:$failed"
    exit 1
fi
echo "all $count benchmarks ran"
