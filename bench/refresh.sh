#!/usr/bin/env bash
# Refreshing a mirror in which nothing changed: the generated site, served
# by a local lighttpd through rttproxy.py (20 ms added round trip by
# default), mirrored once by each tool; then the measured runs ask the
# server again. The robot runs with UPDATE on (one conditional GET per
# object); wget with -N (a HEAD per object, then GET only for what is
# newer). Every mirror is checked byte for byte against the site before
# and after. Run on demand; it is not part of the test suite.
#
#   bench/refresh.sh [options]
#     --bin DIR         programs (default: build-bench/bin of this tree,
#                       configured and built as Release when missing)
#     --reps N          measured refreshes per tool, alternating (default 3)
#     --rtt MS          added round-trip time (default 20)
#     --connections N   the robot's CONNECTIONS (default 8)
#     --fetcher F       builtin or external (default builtin)
#     --docs N --pics N --levels L --depth D --seed S
#                       the site (default 200 documents, 400 pictures, a
#                       tree of 4 levels mirrored with depth 4, seed 1)
#     --work DIR        work folder (default: a new folder under /tmp,
#                       removed at the end unless --keep)
#     --keep            keep the work folder
#
# Results: one line per run in WORK/results.tsv and on the error output.
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/.." && pwd)
bin="$root/build-bench/bin"
reps=3 rtt=20 connections=8 fetcher=builtin
docs=200 pics=400 levels=4 depth="" seed=1
work=""
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin=$2; shift ;;
        --reps) reps=$2; shift ;;
        --rtt) rtt=$2; shift ;;
        --connections) connections=$2; shift ;;
        --fetcher) fetcher=$2; shift ;;
        --docs) docs=$2; shift ;;
        --pics) pics=$2; shift ;;
        --levels) levels=$2; shift ;;
        --depth) depth=$2; shift ;;
        --seed) seed=$2; shift ;;
        --work) work=$2; shift ;;
        --keep) keep=1 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "refresh.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
depth=${depth:-$levels}
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")

need_packages lighttpd:lighttpd wget:wget /usr/bin/time:time

bench_work trawler-refresh
bench_results
tool="robot-$fetcher$connections"

robot() {  # SET REP: one run over the mirror made so far
    local t="$work/main/robot" n
    n=$(wc -l <"$work/main/objects.txt")
    rm -f "$t/data/Trawler1.log"
    cd "$t/data"
    measure timeout "$run_limit" "$bin/trawler" -u bench <&7 >"$t/out.txt" 2>&1
    cd "$work"
    record "$1" "$tool" "$n" "$2" "$(check_mirror "$t/mirror" "$work/main/site" "$work/main/objects.txt")" \
        "rc=$rc current=$(grep -c 'is up to date\.' "$t/data/Trawler1.log")"
}

wget_run() {  # SET REP [-N --no-if-modified-since]
    local w="$work/main/wget" n set=$1 rep=$2
    shift 2
    n=$(wc -l <"$work/main/objects.txt")
    measure wget -nv "$@" -r -l "$depth" -p -np -nH -e robots=off -P "$w/mirror" \
        "http://127.0.0.1:$port/index.html" </dev/null >"$w/out.txt" 2>&1
    record "$set" wget "$n" "$rep" "$(check_mirror "$w/mirror" "$work/main/site" "$work/main/objects.txt")" \
        "rc=$rc fetched=$(grep -c ' URL:' "$w/out.txt")"
}

say "work folder: $work"
say "programs: $bin, tree at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
gen main "$docs" "$pics"
start_server "$work/main/site"
server_port=$port
if [ "$rtt" != 0 ]; then
    start_proxy "$rtt"
    say "$rtt ms added: proxy on 127.0.0.1:$port"
fi

robot_setup main "FETCHER $fetcher" "CONNECTIONS $connections" "UPDATE on"
rm -rf "$work/main/wget"
mkdir -p "$work/main/wget/mirror"
robot first 0
wget_run first 0
for rep in $(seq "$reps"); do
    robot refresh "$rep"
    wget_run refresh "$rep" -N --no-if-modified-since
done
stop_proxy
stop_server
say "uptime: $(uptime)"
if [ "$keep" = 0 ]; then
    cp "$results" "${TMPDIR:-/tmp}/trawler-refresh-results.tsv"
    say "results: ${TMPDIR:-/tmp}/trawler-refresh-results.tsv"
fi
