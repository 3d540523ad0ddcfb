# Helpers shared by the site builders (sourced, not run). A builder sets
# `name` (its folder under the work folder) and `port` (PORT overrides its
# default), defines site_start and site_stop, and ends with `site_main "$@"`.
#
# Everything a builder makes (built sites, databases, logs, pid files) lies
# in $work/$name, so removing that folder starts the site afresh.

# The builder that sources this file sets name and defines site_start and
# site_stop, which shellcheck cannot see from here.
# shellcheck disable=SC2154,SC2317
sites_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib.sh
. "$sites_here/../lib.sh"

work=${SITES_WORK:-/var/tmp/trawler-sites}
port=${PORT:-$port}

state() { printf '%s\n' "$work/$name"; }

# port_open PORT: true when something accepts connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_port PORT PID LOG: waits up to 20 s for the server PID to listen.
wait_port() {
    for _ in $(seq 200); do
        port_open "$1" && return 0
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 20 "$3" >&2 2>/dev/null
    die "no server came up on 127.0.0.1:$1"
}

# running PIDFILE: true when the process named in PIDFILE is alive.
running() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# refuse_busy_port: a port already taken by someone else is not ours to use.
refuse_busy_port() {
    port_open "$port" && die "port $port on 127.0.0.1 is already in use (PORT=... chooses another)"
    return 0
}

# serve_static DIR: serves DIR read-only on 127.0.0.1:$port with Python's
# threading file server (several connections at once, as a crawler with
# parallel fetches needs), recording its pid in the state folder.
serve_static() {
    local dir=$1 st pidfile
    st=$(state)
    pidfile="$st/server.pid"
    mkdir -p "$st"
    if running "$pidfile"; then
        served_here "$(cat "$st/server.port" 2>/dev/null)"
        return 0
    fi
    refuse_busy_port
    echo "$port" >"$st/server.port"
    setsid python3 -m http.server --bind 127.0.0.1 --directory "$dir" "$port" \
        </dev/null >"$st/server.log" 2>&1 &
    echo $! >"$pidfile"
    wait_port "$port" "$!" "$st/server.log"
}

# served_here PORT: a running server found on PORT is only reused when it is
# the port asked for.
served_here() {
    [ "$1" = "$port" ] || die "$name is already serving on port ${1:-?}; stop it first to move it to $port"
    say "$name: already serving on port $port"
}

# stop_pidfile PIDFILE: ends the process recorded there (only that one).
stop_pidfile() {
    local pid
    [ -s "$1" ] || return 0
    pid=$(cat "$1")
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$1"
}

stop_static() { stop_pidfile "$(state)/server.pid"; }

# start_url PATH: the address the builder prints on start.
start_url() { printf 'http://127.0.0.1:%s%s\n' "$port" "${1:-/}"; }

site_main() {
    case "${1:-}" in
        start) site_start ;;
        stop) site_stop ;;
        *)
            say "usage: $(basename "$0") start|stop   (PORT=$port, work folder SITES_WORK=$work)"
            exit 2
            ;;
    esac
}

# doc_package_site PACKAGE DIR START: a site builder for a documentation
# package whose HTML lies in DIR: installs PACKAGE when DIR is missing,
# serves DIR, and prints START (a path on the site) as the start address.
doc_package_site() {
    doc_package=$1 doc_dir=$2 doc_start=$3
    site_start() {
        need_packages "$doc_dir:$doc_package"
        serve_static "$doc_dir"
        start_url "$doc_start"
    }
    site_stop() { stop_static; }
}
