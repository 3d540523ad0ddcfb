#!/usr/bin/env bash
# Mirror benchmarks: the robot (trawler with pullpage), the floor of its
# design (pullpage alone, started once per object) and a sequential
# recursive fetcher (wget), on the same generated site served by a local
# lighttpd, alternating A B C over several repetitions. Run on demand; it is
# not part of the test suite.
#
#   bench/run.sh [options]
#     --bin DIR         programs (default: build-bench/bin of this tree,
#                       configured and built as Release when missing)
#     --fetcher PATH    fetcher for the floor runs (default: DIR/pullpage)
#     --reps N          repetitions of the main comparison (default 5)
#     --docs N --pics N --levels L --depth D --seed S
#                       the main site (default 700 documents, 1300 pictures,
#                       a tree of 6 levels mirrored with RecDepth 6, seed 1)
#     --growth "SIZES"  site sizes in objects for the growth check
#                       (default "500 2000 8000"; "" skips it)
#     --growth-reps N   repetitions per growth size (default 2)
#     --growth-floor 0  leave the floor runs out of the growth check
#     --tools LIST      any of trawler,tty,floor,wget,true (default: all)
#     --work DIR        work folder (default: a new folder under /tmp,
#                       removed at the end unless --keep)
#     --keep            keep the work folder
#     --rt              run the measured programs and the server with the
#                       real-time policy (chrt -f 20; root), so that other
#                       load on the machine disturbs the figures less
#
# Results: one line per run in WORK/results.tsv, and the summary tables
# printed at the end (bench/summary.py).
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/.." && pwd)
bin="$root/build-bench/bin"
fetcher=""
reps=5
docs=700 pics=1300 levels=6 depth="" seed=1
growth="500 2000 8000"
growth_reps=2
growth_floor=1
tools="trawler,tty,floor,wget,true"
work=""
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin=$2; shift ;;
        --fetcher) fetcher=$2; shift ;;
        --reps) reps=$2; shift ;;
        --docs) docs=$2; shift ;;
        --pics) pics=$2; shift ;;
        --levels) levels=$2; shift ;;
        --depth) depth=$2; shift ;;
        --seed) seed=$2; shift ;;
        --growth) growth=$2; shift ;;
        --growth-reps) growth_reps=$2; shift ;;
        --growth-floor) growth_floor=$2; shift ;;
        --tools) tools=$2; shift ;;
        --work) work=$2; shift ;;
        --keep) keep=1 ;;
        --rt) use_realtime ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
depth=${depth:-$levels}
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")
fetcher=${fetcher:-$bin/pullpage}

want() { case ",$tools," in *",$1,"*) return 0 ;; esac; return 1; }

need_packages lighttpd:lighttpd wget:wget /usr/bin/time:time

# --- work folder and the server, undone on every way out ----------------
bench_work trawler-bench

# The processor time of the robot's main thread, and of the floor driver,
# without their fetcher runs, comes from perf when the machine has it.
own_cpu=()
if perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1; then
    own_cpu=(perf stat -i -x, -e task-clock -o "$work/own.txt")
fi
own_note() {
    [ -f "$work/own.txt" ] && awk -F, '$3 == "task-clock" { printf " own_ms=%.1f", $1 }' "$work/own.txt"
}

# --- programs -------------------------------------------------------------
have_robot=1
[ "$bin" = "$root/build-bench/bin" ] && build_programs
for p in trawler curator pullpage; do [ -x "$bin/$p" ] || have_robot=0; done
if [ "$have_robot" = 0 ] && { want trawler || want tty; }; then
    say "trawler, curator or pullpage missing in $bin: the robot runs are left out"
    tools=$(echo ",$tools," | sed 's/,trawler,/,/; s/,tty,/,/; s/^,//; s/,$//')
fi
if want floor && [ ! -x "$fetcher" ]; then
    say "no fetcher at $fetcher: the floor runs are left out"
    tools=$(echo ",$tools," | sed 's/,floor,/,/; s/^,//; s/,$//')
fi
g++ -O2 -std=c++20 -o "$work/floor" "$here/floor.cpp" || die "cannot build the floor driver"

results="$work/results.tsv"
printf 'set\ttool\tobjects\trep\twall_ms\tmaxrss_kb\tuser_s\tsys_s\tcheck\tnote\n' >"$results"

# fetch count of a robot run: one "calling: " line per fetcher start
fetch_count() { grep -ao 'calling: ' "$1" 2>/dev/null | wc -l; }
# write-backs of the index during a run, from the log of a fresh data folder
writer_note() { printf ' ndx_writes=%s' "$(cat "$1"/Trawler*.log 2>/dev/null | grep -ac 'Thread: writing NDX back')"; }

run_trawler() {  # NAME REP [again]
    local t="$work/$1/robot" n note
    n=$(wc -l <"$work/$1/objects.txt")
    [ "${3:-}" = again ] || robot_setup "$1"
    cd "$t/data"
    rm -f "$work/own.txt"
    measure timeout "$run_limit" "${own_cpu[@]}" "$bin/trawler" -u bench <&7 >"$t/out.txt" 2>&1
    cd "$work"
    note="rc=$rc fetches=$(fetch_count "$t/out.txt")$(own_note)"
    [ "${3:-}" = again ] || note="$note$(writer_note "$t/data")"
    if [ "${3:-}" = again ]; then
        record "$1" trawler-rerun "$n" "$2" "-" "$note"
    else
        record "$1" trawler "$n" "$2" "$(check_mirror "$t/mirror" "$work/$1/site" "$work/$1/objects.txt")" "$note"
    fi
}

run_tty() {  # NAME REP: the robot drawing its screen on a terminal
    local t="$work/$1/robot" n
    n=$(wc -l <"$work/$1/objects.txt")
    robot_setup "$1"
    cd "$t/data"
    rm -f "$work/own.txt"
    measure timeout "$run_limit" python3 "$here/ptyrun.py" --cols 80 --rows 25 --out "$t/tty.txt" \
        -- "${own_cpu[@]}" "$bin/trawler" -u bench </dev/null 2>"$t/ptyrun.err"
    cd "$work"
    local inner bytes
    read -r _ inner _ bytes <"$t/ptyrun.err"
    wall_ms=${inner:-$wall_ms}  # the program's own time, without the helper's start
    record "$1" trawler-tty "$n" "$2" "$(check_mirror "$t/mirror" "$work/$1/site" "$work/$1/objects.txt")" \
        "rc=$rc terminal_bytes=$bytes$(own_note)$(writer_note "$t/data")"
}

run_floor() {  # NAME REP
    local f="$work/$1/floor" n
    n=$(wc -l <"$work/$1/objects.txt")
    rm -rf "$f"
    mkdir -p "$f/mirror"
    rm -f "$work/own.txt"
    measure "${own_cpu[@]}" "$work/floor" "$fetcher" "$f/mirror" "http://127.0.0.1:$port" "$work/$1/objects.txt" \
        </dev/null >"$f/out.txt" 2>&1
    record "$1" floor "$n" "$2" "$(check_mirror "$f/mirror" "$work/$1/site" "$work/$1/objects.txt")" "rc=$rc$(own_note)"
}

run_true() {  # NAME REP: /bin/true started as often as there are objects
    local n
    n=$(wc -l <"$work/$1/objects.txt")
    measure "$work/floor" --true "$n" </dev/null >/dev/null 2>&1
    record "$1" true "$n" "$2" "-" "rc=$rc"
}

wget_args() { echo -r -l "$depth" -p -np -nH -e robots=off; }

run_wget() {  # NAME REP [again]
    local w="$work/$1/wget" n
    n=$(wc -l <"$work/$1/objects.txt")
    if [ "${3:-}" = again ]; then
        measure wget -N --no-if-modified-since $(wget_args) -P "$w/mirror" "http://127.0.0.1:$port/index.html" \
            </dev/null >"$w/again.txt" 2>&1
        record "$1" wget-rerun "$n" "$2" "-" "rc=$rc requests=$(grep -c '^--' "$w/again.txt")"
        return
    fi
    rm -rf "$w"
    mkdir -p "$w/mirror"
    measure wget -nv $(wget_args) -P "$w/mirror" "http://127.0.0.1:$port/index.html" \
        </dev/null >"$w/out.txt" 2>&1
    record "$1" wget "$n" "$2" "$(check_mirror "$w/mirror" "$work/$1/site" "$work/$1/objects.txt")" \
        "rc=$rc requests=$(grep -c ' URL:' "$w/out.txt")"
}

# --- the main comparison: A B C A B C ... ---------------------------------
say "work folder: $work"
say "programs: $bin, tree at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
gen main "$docs" "$pics"
start_server "$work/main/site"
say "serving $work/main/site on 127.0.0.1:$port"
for rep in $(seq "$reps"); do
    want trawler && run_trawler main "$rep"
    want floor && run_floor main "$rep"
    want wget && run_wget main "$rep"
    want true && run_true main "$rep"
    [ "$rep" = 1 ] && want tty && run_tty main "$rep"
done

# Second runs over the complete mirrors that the last runs left: the robot
# skips what its database holds, wget -N asks the server about every object.
if want trawler || want tty; then
    run_trawler main 1 again
    run_trawler main 2 again
fi
if want wget; then
    run_wget main 1 again
    run_wget main 2 again
fi

# --- growth: ms per object as the site grows -------------------------------
for size in $growth; do
    name="g$size"
    gdocs=$((size / 3))
    gen "$name" "$gdocs" $((size - gdocs))
    start_server "$work/$name/site"
    for rep in $(seq "$growth_reps"); do
        want trawler && run_trawler "$name" "$rep"
        [ "$growth_floor" = 1 ] && want floor && run_floor "$name" "$rep"
    done
done
stop_server

python3 "$here/summary.py" "$results"
if [ "$keep" = 0 ]; then
    cp "$results" "${TMPDIR:-/tmp}/trawler-bench-results.tsv"
    say "results: ${TMPDIR:-/tmp}/trawler-bench-results.tsv"
fi
