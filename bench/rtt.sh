#!/usr/bin/env bash
# Mirror benchmarks with added round-trip time: the generated site, served
# by a local lighttpd, mirrored directly (0 ms added) and through
# rttproxy.py (each added time), by the robot with either fetcher and 1, 4
# and 8 connections, by wget (sequential, one connection kept) and by
# httrack (8 connections). Every mirror is checked byte for byte against
# the site. Run on demand; it is not part of the test suite.
#
#   bench/rtt.sh [options]
#     --bin DIR         programs (default: build-bench/bin of this tree,
#                       configured and built as Release when missing)
#     --reps N          repetitions, tools alternating (default 3)
#     --rtts "MS..."    added round-trip times (default "0 20")
#     --docs N --pics N --levels L --depth D --seed S
#                       the site (default 200 documents, 400 pictures, a
#                       tree of 4 levels mirrored with depth 4, seed 1)
#     --tools LIST      any of ext1,ext4,ext8,bi1,bi4,bi8,bi16,wget,httrack
#                       (default: all; ext/bi: the robot with FETCHER
#                       external/builtin, the number: CONNECTIONS, any
#                       from 1 to 16)
#     --work DIR        work folder (default: a new folder under /tmp,
#                       removed at the end unless --keep)
#     --keep            keep the work folder
#     --rt              run the measured programs and the server with the
#                       real-time policy (chrt -f 20; root), so that other
#                       load on the machine disturbs the figures less
#
# Results: one line per run in WORK/results.tsv, and the tables printed at
# the end (bench/rttsummary.py).
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/.." && pwd)
bin="$root/build-bench/bin"
reps=3
rtts="0 20"
docs=200 pics=400 levels=4 depth="" seed=1
tools="ext1,ext4,ext8,bi1,bi4,bi8,bi16,wget,httrack"
work=""
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin=$2; shift ;;
        --reps) reps=$2; shift ;;
        --rtts) rtts=$2; shift ;;
        --docs) docs=$2; shift ;;
        --pics) pics=$2; shift ;;
        --levels) levels=$2; shift ;;
        --depth) depth=$2; shift ;;
        --seed) seed=$2; shift ;;
        --tools) tools=$2; shift ;;
        --work) work=$2; shift ;;
        --keep) keep=1 ;;
        --rt) use_realtime ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "rtt.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
depth=${depth:-$levels}
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")

need_packages lighttpd:lighttpd wget:wget httrack:httrack /usr/bin/time:time

bench_work trawler-rtt
bench_results

# run_robot SET REP TOOL: TOOL is ext or bi followed by the connections.
run_robot() {
    local t="$work/main/robot" n fetcher=external conns=${3#ext}
    case "$3" in bi*) fetcher=builtin conns=${3#bi} ;; esac
    n=$(wc -l <"$work/main/objects.txt")
    robot_setup main "FETCHER $fetcher" "CONNECTIONS $conns"
    cd "$t/data"
    measure timeout "$run_limit" "$bin/trawler" -u bench <&7 >"$t/out.txt" 2>&1
    cd "$work"
    record "$1" "$3" "$n" "$2" "$(check_mirror "$t/mirror" "$work/main/site" "$work/main/objects.txt")" "rc=$rc"
}

run_wget() {  # SET REP
    local w="$work/main/wget" n
    n=$(wc -l <"$work/main/objects.txt")
    rm -rf "$w"
    mkdir -p "$w/mirror"
    measure wget -nv -r -l "$depth" -p -np -nH -e robots=off -P "$w/mirror" "http://127.0.0.1:$port/index.html" \
        </dev/null >"$w/out.txt" 2>&1
    record "$1" wget "$n" "$2" "$(check_mirror "$w/mirror" "$work/main/site" "$work/main/objects.txt")" \
        "rc=$rc requests=$(grep -c ' URL:' "$w/out.txt")"
}

# httrack counts the start page as level 1 and a page's pictures one level
# below the page, so the robot's depth D is its -r D+2. -K4 keeps links as
# they were and -%F "" adds no footer, so pages stay byte for byte; -%N0 -u0
# keep the names as the site has them (without, .htm becomes .html); -%c0
# lifts its limit of new connections per second, which would otherwise
# bound the run.
run_httrack() {  # SET REP
    local h="$work/main/httrack" n
    n=$(wc -l <"$work/main/objects.txt")
    rm -rf "$h"
    mkdir -p "$h"
    measure httrack "http://127.0.0.1:$port/index.html" -O "$h/out" -c8 -r$((depth + 2)) -K4 -%F "" \
        -s0 -I0 -q -%! -%c0 -C0 -o0 -%v0 -%N0 -u0 </dev/null >"$h/out.txt" 2>&1
    record "$1" httrack "$n" "$2" \
        "$(check_mirror "$h/out/127.0.0.1_$port" "$work/main/site" "$work/main/objects.txt")" "rc=$rc"
}

say "work folder: $work"
say "programs: $bin, tree at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
gen main "$docs" "$pics"
start_server "$work/main/site"
server_port=$port
say "serving $work/main/site on 127.0.0.1:$server_port"
for ms in $rtts; do
    if [ "$ms" = 0 ]; then
        stop_proxy
        port=$server_port
    else
        start_proxy "$ms"
        say "$ms ms added: proxy on 127.0.0.1:$port"
    fi
    for rep in $(seq "$reps"); do
        for tool in ${tools//,/ }; do
            case "$tool" in
                ext[0-9]*|bi[0-9]*) run_robot "rtt$ms" "$rep" "$tool" ;;
                wget) run_wget "rtt$ms" "$rep" ;;
                httrack) run_httrack "rtt$ms" "$rep" ;;
                *) die "unknown tool $tool" ;;
            esac
        done
    done
done
stop_proxy
stop_server

python3 "$here/rttsummary.py" "$results"
if [ "$keep" = 0 ]; then
    cp "$results" "${TMPDIR:-/tmp}/trawler-rtt-results.tsv"
    say "results: ${TMPDIR:-/tmp}/trawler-rtt-results.tsv"
fi
