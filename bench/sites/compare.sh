#!/bin/bash
# Mirrors one site with wget and with the robot and compares the mirrors by
# site address (compare.py).
#
#     compare.sh SITE_URL DEPTH OUTDIR [extra Trawler.cfg lines...]
#
# OUTDIR gets wget/ (wget -r -l DEPTH -p -np), wget-kE/ (the same with -k
# -E), robot/data and robot/mirror (the robot set up as the README's real
# site walk-through recommends, plus the extra lines), the logs, the lists
# and report.txt. BUILD names the build folder of the programs
# (/work/main/build: BUILD/bin/trawler and curator); LIMIT bounds each run
# in seconds (300).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"

[ $# -ge 3 ] || { say "usage: $(basename "$0") SITE_URL DEPTH OUTDIR [extra Trawler.cfg lines...]"; exit 2; }
url=$1 depth=$2 out=$3
shift 3
build=${BUILD:-/work/main/build}
limit=${LIMIT:-300}

case "$url" in
    http://?*) ;;
    *) say "SITE_URL must be an http:// address, not: $url"; exit 2 ;;
esac
[[ "$depth" =~ ^[0-9]+$ ]] || { say "DEPTH must be a whole number, not: $depth"; exit 2; }
for p in trawler curator; do
    [ -x "$build/bin/$p" ] || { say "no $build/bin/$p (BUILD names the build folder)"; exit 2; }
done
need_packages wget:wget

# server/path as curator -c takes it; a bare server starts at /.
rest=${url#http://}
case "$rest" in
    */*) server=${rest%%/*} path=/${rest#*/} ;;
    *) server=$rest path=/ ;;
esac

# An OUTDIR is only ever emptied when an earlier comparison made it.
marker=.site-comparison
if [ -e "$out" ]; then
    if [ -e "$out/$marker" ]; then
        rm -rf "${out:?}"/* "${out:?}/$marker"
    elif [ -n "$(ls -A "$out")" ]; then
        say "$out is not empty and was not made by $(basename "$0"); choose another OUTDIR"
        exit 2
    fi
fi
mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)
: >"$out/$marker"

# wget's own defaults apply (robots.txt honoured, links only on this host).
run_wget() {  # FOLDER LOG [OPTIONS...]
    local dir=$1 log=$2
    shift 2
    mkdir -p "$out/$dir"
    (cd "$out/$dir" && timeout "$limit" wget -r -l "$depth" -p -np -nH -nv --tries=2 --timeout=20 \
        "$@" -o "$out/$log" "$url")
    echo $?
}

say "wget -r -l $depth -p -np $url"
rc_wget=$(run_wget wget wget.log)
say "wget -r -l $depth -p -np -k -E $url"
rc_wget_ke=$(run_wget wget-kE wget-kE.log -k -E)

say "trawler -u, start $server$path, depth $depth"
data=$out/robot/data
mkdir -p "$data"
printf '%s\n' 'PATH .' 'FETCHER builtin' 'CONNECTIONS 4' 'PICTURES .gif .jpg .jpeg .png .svg .webp .ico' \
    'REQUISITES on' 'ROBOTS on' "$@" >"$data/Trawler.cfg"
: >"$data/Trawler.site.dat"
(cd "$data" && "$build/bin/curator" -c cmp "$out/robot/mirror" "$server$path" "$depth" \
    </dev/null >"$out/robot/curator.out" 2>&1) ||
    { cat "$out/robot/curator.out" >&2; die "curator -c failed"; }
# The robot watches its keyboard for a halt: give it one that stays open and
# silent, so that an unattended run never ends for want of keys.
mkfifo "$out/robot/keys"
exec 7<>"$out/robot/keys"
(cd "$data" && timeout "$limit" "$build/bin/trawler" -u cmp <&7 >"$out/robot/trawler.out" 2>&1)
rc_robot=$?
exec 7>&-
rm -f "$out/robot/keys"

{
    echo "site $url, depth $depth; exit codes: wget $rc_wget, wget -k -E $rc_wget_ke, trawler $rc_robot"
    echo "robot settings: $(grep -v '^PATH' "$data/Trawler.cfg" | paste -sd ';' | sed 's/;/; /g')"
    echo
    python3 "$here/compare.py" "$out"
} | tee "$out/report.txt"
