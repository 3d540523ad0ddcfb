#!/usr/bin/env bash
# The demo behind `make demo`: serves the sample site demo/site from
# 127.0.0.1 with a server of its own, sets up a data folder (Trawler.cfg,
# the site "demo" made with `curator -c`, its database, pullpage beside
# it), mirrors the site with `trawler -u demo` and ends with a summary.
# A second run finds everything already here and skips it.
#
# Usage: demo/run-demo.sh [BUILD_DIR [DATA_DIR]]
#   BUILD_DIR  the CMake build folder, programs in BUILD_DIR/bin (default: build)
#   DATA_DIR   the data folder (default: BUILD_DIR/demo-data)
# Environment: DEMO_PORT, the port to try first (default 8642).
#
# Nothing is asked. When standard output is not a terminal, trawler writes
# plain lines instead of its framed screen, so the transcript stays readable.

set -u

NICKNAME=demo
RECDEPTH=2
EXCLUDED=/private/
DEFAULT_PORT=${DEMO_PORT:-8642}

say() { printf '%s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd) || fail "cannot find the source folder"
SITE_DIR=$SOURCE_DIR/demo/site
BUILD_ARG=${1:-build}
[ -d "$BUILD_ARG" ] || fail "no build folder $BUILD_ARG (build first: make build)"
BUILD_DIR=$(cd "$BUILD_ARG" && pwd)
BIN=$BUILD_DIR/bin
DATA_ARG=${2:-$BUILD_DIR/demo-data}
mkdir -p "$DATA_ARG" || fail "cannot create the data folder $DATA_ARG"
DATA=$(cd "$DATA_ARG" && pwd)
MIRROR=$DATA/mirror

for program in trawler curator pullpage; do
    [ -x "$BIN/$program" ] || fail "$BIN/$program is missing (build first: make build)"
done
[ -d "$SITE_DIR" ] || fail "the sample site $SITE_DIR is missing"
# A site's LocalPath holds at most 100 characters.
[ "${#MIRROR}" -le 100 ] || fail "the data folder's path is too long for a LocalPath (100 characters): $MIRROR"

# ---- the data folder -------------------------------------------------------

# The demo only ever works in a folder of its own: it refuses one that
# holds settings or sites it did not make.
DEMO_MARK="# Settings of the demo's data folder."
cd "$DATA" || fail "cannot enter $DATA"
if [ -f Trawler.cfg ]; then
    [ "$(head -n 1 Trawler.cfg)" = "$DEMO_MARK" ] \
        || fail "$DATA holds a Trawler.cfg that the demo did not write: give the demo a folder of its own"
elif [ -n "$(find . -maxdepth 1 -iname trawler.site.dat)" ]; then
    fail "$DATA holds a site configuration file that the demo did not make: give the demo a folder of its own"
else
    # The recommended set-up: fetching in process with four connections,
    # today's picture formats and page requisites, the site's robots.txt,
    # every link of the site whatever its address, full addresses of the
    # site's own server, a few more tries and a time limit, and pages
    # converted to be read from the disk.
    printf '%s\n' "$DEMO_MARK" "PATH ." "ANSWMAXLINKS g" "ANSWMAXPICS g" \
        "FETCHER builtin" "CONNECTIONS 4" "PICTURES .gif .jpg .jpeg .png .svg .webp .ico" \
        "REQUISITES on" "ROBOTS on" "DOCUMENTS any" "ABSOLUTE on" "RETRIES 3" "TIMEOUT 30" "CONVERT on" \
        >Trawler.cfg \
        || fail "cannot write $DATA/Trawler.cfg"
fi

# ---- the web server --------------------------------------------------------

SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null
        wait "$SERVER_PID" 2>/dev/null
        SERVER_PID=
    fi
}
trap cleanup EXIT
trap 'cleanup; exit 129' HUP
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# python3's own http.server when it is there; otherwise busybox's httpd,
# the other small static server that a Debian machine commonly has.
start_server() {  # port
    if command -v python3 >/dev/null 2>&1; then
        python3 -m http.server --bind 127.0.0.1 --directory "$SITE_DIR" "$1" \
            </dev/null >>"$DATA/httpd.log" 2>&1 &
    elif command -v busybox >/dev/null 2>&1; then
        busybox httpd -f -p "127.0.0.1:$1" -h "$SITE_DIR" </dev/null >>"$DATA/httpd.log" 2>&1 &
    else
        fail "the demo needs python3 (or busybox) to serve the sample site: apt-get install python3"
    fi
    SERVER_PID=$!
}

answers() {  # port: true when something accepts connections there
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Waits up to 20 s for our server to listen; false when it ended instead
# (the port was taken after all).
server_ready() {  # port
    local i
    for ((i = 0; i < 200; i++)); do
        kill -0 "$SERVER_PID" 2>/dev/null || { wait "$SERVER_PID" 2>/dev/null; SERVER_PID=; return 1; }
        answers "$1" && return 0
        sleep 0.1
    done
    cleanup
    return 1
}

serve_on() {  # port
    answers "$1" && return 1
    start_server "$1"
    server_ready "$1"
}

# The site's server name holds the port, and so do the names of its
# database files: later runs keep the port of the first one.
PORT_FILE=$DATA/demo.port
WANTED_PORT=$DEFAULT_PORT
[ -s "$PORT_FILE" ] && WANTED_PORT=$(cat "$PORT_FILE")
PORT=
if serve_on "$WANTED_PORT"; then
    PORT=$WANTED_PORT
else
    for ((try = 0; try < 20; try++)); do
        candidate=$((20000 + RANDOM % 40000))
        if serve_on "$candidate"; then PORT=$candidate; break; fi
    done
fi
[ -n "$PORT" ] || fail "could not start a web server on 127.0.0.1 (see $DATA/httpd.log)"
SERVER=127.0.0.1:$PORT
say "Serving the sample site $SITE_DIR at http://$SERVER/"

# ---- the site and its database -------------------------------------------

# The robot starts the fetcher as PATH/pullpage: keep it beside the data.
cp -f "$BIN/pullpage" ./pullpage || fail "cannot copy pullpage into $DATA"

if [ -s "$PORT_FILE" ] && [ "$(cat "$PORT_FILE")" != "$PORT" ]; then
    old=127.0.0.1:$(cat "$PORT_FILE")
    say "Port ${old#*:} is taken now: starting the demo's data folder afresh on port $PORT."
    rm -rf "$old.dat" "$old.ndx" "$MIRROR" "$PORT_FILE"
fi

FIRST_RUN=no
if [ ! -s "$PORT_FILE" ]; then
    FIRST_RUN=yes
    say "Setting up the data folder $DATA"
    find . -maxdepth 1 -iname trawler.site.dat -delete
    # The site configuration file does not exist yet: curator asks whether
    # to create it, and the "y" answers that.
    printf 'y' | "$BIN/curator" -c "$NICKNAME" "$MIRROR" "$SERVER/index.html" "$RECDEPTH" \
        || fail "curator -c failed"
    # Exclude one folder of the site through curator's own dialogue:
    # banner, (S)ite configuration, (v)iew, (c)hange site 0, "a" adds a
    # DoNotGet pattern, the pattern, "q" ends the change, "y" keeps it, and
    # "q" three times leaves the browser, the menu and curator.
    printf ' svca\n%s\nq\nyqqq' "$EXCLUDED" | "$BIN/curator" >curator-setup.txt 2>&1 \
        || fail "curator could not add the exclusion (see $DATA/curator-setup.txt)"
    grep -aq -- "$EXCLUDED" Trawler.site.dat \
        || fail "the exclusion $EXCLUDED did not reach the site (see $DATA/curator-setup.txt)"
    say "Excluded from the mirror: references whose path contains $EXCLUDED"
    printf '%s\n' "$PORT" >"$PORT_FILE"
fi

# ---- the run ---------------------------------------------------------------

say "Running: trawler -u $NICKNAME (in $DATA)"
if [ -t 0 ]; then
    # From a terminal the keys stay live: "q" opens the halt question.
    "$BIN/trawler" -u "$NICKNAME"
else
    # The unattended run needs no key; none is taken from whatever feeds
    # the demo's own input.
    "$BIN/trawler" -u "$NICKNAME" </dev/null
fi
status=$?
cleanup
[ "$status" -eq 0 ] || fail "trawler ended with exit code $status"

# ---- the summary -----------------------------------------------------------

LOG=$(ls -t Trawler*.log 2>/dev/null | head -n 1)
[ -n "$LOG" ] || fail "trawler left no log in $DATA"
# The counts of this run: the last closing lines of the log.
last_count() {  # label
    grep -a -- "$1" "$LOG" | tail -n 1 | tr -d '\r' | sed 's/.*: *//'
}
GOT=$(last_count "no. objects got")
HERE=$(last_count "no. objects already here")
FAILED=$(last_count "no. objects failed")
# The server's copies of converted pages, under "#server", are not counted.
DOCS=$(find "$MIRROR" -path "$MIRROR/#server" -prune -o -type f \( -name '*.html' -o -name '*.htm' \) ! -name tmp.html -print 2>/dev/null | wc -l)
PICS=$(find "$MIRROR" -path "$MIRROR/#server" -prune -o -type f \( -iname '*.gif' -o -iname '*.jpg' \) -print 2>/dev/null | wc -l)

say ""
say "Demo summary"
say "  mirror:        $MIRROR"
say "  read offline:  $MIRROR/index.html (open it in a browser: its references lead to the mirror's files)"
say "  in the mirror: $DOCS documents, $PICS pictures"
say "  this run:      ${GOT:-?} fetched, ${HERE:-?} already here (skipped), ${FAILED:-0} failed"
if [ "$FIRST_RUN" = yes ]; then
    say "  run the demo again: the second run skips what is already here."
else
    say "  a run after the first fetches only the start document again; the rest is already here."
fi
say "  log:           $DATA/$LOG"
say "  database:      $DATA/$SERVER.dat and $DATA/$SERVER.ndx"
say "  look at the database with curator:"
say "    cd $DATA && $BIN/curator"
say "    then: any key, d (database utilities), type $SERVER and Enter,"
say "    v (view database); q leaves the view, q again ends curator."
# A local server and a site made for the demo give no reason to fail.
if [ "${FAILED:-0}" != 0 ] || [ "$DOCS" -eq 0 ]; then
    fail "the run did not mirror the sample site (see $DATA/$LOG)"
fi
exit 0
