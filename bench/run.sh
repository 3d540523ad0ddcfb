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
#
# Results: one line per run in WORK/results.tsv, and the summary tables
# printed at the end (bench/summary.py).
set -u

here=$(cd "$(dirname "$0")" && pwd)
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
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
depth=${depth:-$levels}
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")
fetcher=${fetcher:-$bin/pullpage}

say() { printf '%s\n' "$*" >&2; }
die() { say "run.sh: $*"; exit 1; }
want() { case ",$tools," in *",$1,"*) return 0 ;; esac; return 1; }

# --- tools this script needs --------------------------------------------
need_packages() {
    local missing=""
    command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || missing="$missing lighttpd"
    command -v wget >/dev/null || missing="$missing wget"
    [ -x /usr/bin/time ] || missing="$missing time"
    [ -z "$missing" ] && return 0
    [ "$(id -u)" = 0 ] || die "missing packages:$missing (apt-get install$missing as root)"
    say "installing:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null 2>&1 &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null 2>&1; } ||
        die "could not install$missing"
}
need_packages
lighttpd_bin=$(command -v lighttpd || echo /usr/sbin/lighttpd)

# --- work folder and the server, undone on every way out ----------------
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/trawler-bench.XXXXXX)
else
    mkdir -p "$work"
fi
work=$(cd "$work" && pwd)
server_pid=""

stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=""
    fi
}
cleanup() {
    stop_server
    cd /
    if [ "$keep" = 1 ]; then say "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_server SITE: serves SITE on 127.0.0.1:$port
start_server() {
    stop_server
    port=$(free_port)
    local conf="$work/lighttpd.conf"
    cat >"$conf" <<EOF
server.document-root = "$1"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/lighttpd.err"
server.max-keep-alive-requests = 1000
server.max-connections = 1024
mimetype.assign = ( ".html" => "text/html", ".htm" => "text/html",
                    ".gif" => "image/gif", ".jpg" => "image/jpeg" )
EOF
    "$lighttpd_bin" -D -f "$conf" >"$work/lighttpd.out" 2>&1 &
    server_pid=$!
    local i
    for i in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/lighttpd.out" "$work/lighttpd.err" >&2 2>/dev/null
    die "lighttpd did not start on port $port"
}

# The robot's keyboard: a pipe that stays open and silent, so that a run
# never sees the end of its input; a run that waits for a key anyway ends
# at the time limit and shows as failed.
mkfifo "$work/keys"
exec 7<>"$work/keys"
run_limit=${RUN_LIMIT:-1800}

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
if [ "$bin" = "$root/build-bench/bin" ]; then
    # Brought up to date each time (a no-op when it is); a tree that does
    # not build leaves the programs built last.
    say "building trawler, curator and pullpage (Release) in build-bench"
    { [ -f "$root/build-bench/CMakeCache.txt" ] ||
        cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1; } &&
        cmake --build "$root/build-bench" -j2 --target trawler curator pullpage >>"$work/build.log" 2>&1 ||
        { tail -n 5 "$work/build.log" >&2; say "the build failed; going on with what is there"; }
fi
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

# measure CMD...: runs CMD (redirections apply to it), sets wall_ms, maxrss,
# cpu_user, cpu_sys and rc.
measure() {
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$@"
    rc=$?
    local t1=$EPOCHREALTIME
    wall_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    read -r maxrss cpu_user cpu_sys < <(tail -n 1 "$work/time.txt")
}

# record SET TOOL OBJECTS REP CHECK NOTE
record() {
    local load
    read -r load _ </proc/loadavg
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$wall_ms" "$maxrss" \
        "$cpu_user" "$cpu_sys" "$5" "$6 load=$load" >>"$results"
    printf '  %-8s %-8s rep %-2s %9.1f ms  %6.3f ms/object  %6d kB  %s %s\n' "$1" "$2" "$4" "$wall_ms" \
        "$(awk -v w="$wall_ms" -v n="$3" 'BEGIN { printf "%.3f", w / n }')" "$maxrss" "$5" "$6 load=$load" >&2
}

check_mirror() {  # MIRROR SITE LIST -> "ok" or "BAD"
    if python3 "$here/checkmirror.py" "$1" "$2" "$3" >"$work/check.txt" 2>&1; then
        echo ok
    else
        sed 's/^/    /' "$work/check.txt" >&2
        echo BAD
    fi
}

# gen NAME DOCS PICS: a site in $work/NAME (site/, objects.txt)
gen() {
    rm -rf "$work/$1"
    python3 "$here/gensite.py" --out "$work/$1/site" --list "$work/$1/objects.txt" \
        --docs "$2" --pics "$3" --levels "$levels" --recdepth "$depth" --seed "$seed" >&2 ||
        die "site generation failed"
}

# Fresh data folder for the robot: settings, an empty site file, the site
# and its empty database made by curator, the fetcher beside them.
robot_setup() {  # NAME
    local t="$work/$1/robot"
    rm -rf "$t"
    mkdir -p "$t/data" "$t/mirror"
    printf 'PATH .\n' >"$t/data/Trawler.cfg"
    : >"$t/data/Trawler.site.dat"
    cp "$bin/pullpage" "$t/data/pullpage"
    (cd "$t/data" && "$bin/curator" -c bench "$t/mirror" "127.0.0.1:$port/index.html" "$depth" \
        </dev/null >"$t/curator.out" 2>&1) || { cat "$t/curator.out" >&2; die "curator -c failed"; }
    [ -f "$t/data/127.0.0.1:$port.dat" ] && [ -f "$t/data/127.0.0.1:$port.ndx" ] ||
        { head -n 5 "$t/curator.out" >&2; die "curator -c created no database pair"; }
}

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
