# Helpers shared by the benchmark scripts (sourced, not run). They work in
# the caller's globals: here (this folder), work (the work folder), bin
# (the programs), levels, depth and seed (the site), results (the results
# file), and port (where the clients find the site).

# Commands measured, and the servers, run behind this prefix: empty, or
# `chrt -f 20` (use_realtime), so that other work on a loaded machine waits
# for them and the figures come closer to an idle machine's.
rt=()

# use_realtime: from here on, measured runs and servers are started with
# the real-time policy (root only).
use_realtime() {
    chrt -f 20 true 2>/dev/null || die "--rt needs root (chrt -f)"
    rt=(chrt -f 20)
}

say() { printf '%s\n' "$*" >&2; }
die() { say "$(basename "$0"): $*"; exit 1; }

# need_packages COMMAND:PACKAGE...: installs, as root, the packages whose
# command is missing (a COMMAND with a slash is a path that must exist).
need_packages() {
    local item cmd pkg missing=""
    for item in "$@"; do
        cmd=${item%%:*} pkg=${item#*:}
        case "$cmd" in
            */*) [ -e "$cmd" ] && continue ;;
            *) command -v "$cmd" >/dev/null || [ -x "/usr/sbin/$cmd" ] && continue ;;
        esac
        missing="$missing $pkg"
    done
    [ -z "$missing" ] && return 0
    [ "$(id -u)" = 0 ] || die "missing packages:$missing (apt-get install$missing as root)"
    say "installing:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null 2>&1 &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null 2>&1; } ||
        die "could not install$missing"
}

# --- the server -------------------------------------------------------------
server_pid=""

stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=""
    fi
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_server SITE: serves SITE on 127.0.0.1:$port
start_server() {
    stop_server
    port=$(free_port)
    local conf="$work/lighttpd.conf" lighttpd_bin
    lighttpd_bin=$(command -v lighttpd || echo /usr/sbin/lighttpd)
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
    "${rt[@]}" "$lighttpd_bin" -D -f "$conf" >"$work/lighttpd.out" 2>&1 &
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

# --- the round-trip proxy ----------------------------------------------------
proxy_pid=""

stop_proxy() {
    if [ -n "$proxy_pid" ]; then
        kill "$proxy_pid" 2>/dev/null
        wait "$proxy_pid" 2>/dev/null
        proxy_pid=""
    fi
}

# start_proxy MS: rttproxy.py in front of the server; $port becomes its port.
start_proxy() {
    stop_proxy
    rm -f "$work/proxy.port"
    "${rt[@]}" python3 "$here/rttproxy.py" --to "127.0.0.1:$server_port" --rtt "$1" --ready "$work/proxy.port" \
        >"$work/proxy.out" 2>&1 &
    proxy_pid=$!
    local i
    for i in $(seq 200); do
        [ -s "$work/proxy.port" ] && { port=$(cat "$work/proxy.port"); return 0; }
        kill -0 "$proxy_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/proxy.out" >&2
    die "the proxy did not start"
}

# --- runs and their figures ---------------------------------------------------

# measure CMD...: runs CMD (redirections apply to it), sets wall_ms, maxrss,
# cpu_user, cpu_sys and rc.
measure() {
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "${rt[@]}" "$@"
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

# --- sites and the robot's data folder ----------------------------------------

# gen NAME DOCS PICS: a site in $work/NAME (site/, objects.txt)
gen() {
    rm -rf "$work/$1"
    python3 "$here/gensite.py" --out "$work/$1/site" --list "$work/$1/objects.txt" \
        --docs "$2" --pics "$3" --levels "$levels" --recdepth "$depth" --seed "$seed" >&2 ||
        die "site generation failed"
}

# robot_setup NAME [SETTING...]: a fresh data folder for the robot in
# $work/NAME/robot: settings (PATH and the given lines), an empty site file,
# the site and its empty database made by curator, the fetcher beside them.
robot_setup() {
    local t="$work/$1/robot"
    shift
    rm -rf "$t"
    mkdir -p "$t/data" "$t/mirror"
    printf '%s\n' 'PATH .' "$@" >"$t/data/Trawler.cfg"
    : >"$t/data/Trawler.site.dat"
    cp "$bin/pullpage" "$t/data/pullpage"
    (cd "$t/data" && "$bin/curator" -c bench "$t/mirror" "127.0.0.1:$port/index.html" "$depth" \
        </dev/null >"$t/curator.out" 2>&1) || { cat "$t/curator.out" >&2; die "curator -c failed"; }
    [ -f "$t/data/127.0.0.1:$port.dat" ] && [ -f "$t/data/127.0.0.1:$port.ndx" ] ||
        { head -n 5 "$t/curator.out" >&2; die "curator -c created no database pair"; }
}

# build_programs: brings trawler, curator and pullpage of this tree up to
# date in build-bench (Release); a no-op when they are. A tree that does not
# build leaves the programs built last.
build_programs() {
    local tree
    tree=$(cd "$here/.." && pwd)
    say "building trawler, curator and pullpage (Release) in build-bench"
    { [ -f "$tree/build-bench/CMakeCache.txt" ] ||
        cmake -S "$tree" -B "$tree/build-bench" -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1; } &&
        cmake --build "$tree/build-bench" -j2 --target trawler curator pullpage >>"$work/build.log" 2>&1 ||
        { tail -n 5 "$work/build.log" >&2; say "the build failed; going on with what is there"; }
}

# The work folder (a new one named after PREFIX, or $work as given), the
# servers and the folder undone on every way out, and the robot's
# keyboard: a pipe on descriptor 7 that stays open and silent, so that a
# run never sees the end of its input; a run that waits for a key anyway
# ends at the time limit ($run_limit) and shows as failed.
bench_work() {  # PREFIX
    if [ -z "$work" ]; then
        work=$(mktemp -d "/tmp/$1.XXXXXX")
    else
        mkdir -p "$work"
    fi
    work=$(cd "$work" && pwd)
    trap bench_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    mkfifo "$work/keys"
    exec 7<>"$work/keys"
    run_limit=${RUN_LIMIT:-1800}
}

bench_cleanup() {
    stop_proxy
    stop_server
    cd /
    if [ "$keep" = 1 ]; then say "work folder kept: $work"; else rm -rf "$work"; fi
}

# The programs measured (built first when they are the bench build's) and
# the results table's header.
bench_results() {
    [ "$bin" = "$root/build-bench/bin" ] && build_programs
    for p in trawler curator pullpage; do
        [ -x "$bin/$p" ] || die "$p missing in $bin"
    done
    results="$work/results.tsv"
    printf 'set\ttool\tobjects\trep\twall_ms\tmaxrss_kb\tuser_s\tsys_s\tcheck\tnote\n' >"$results"
}
