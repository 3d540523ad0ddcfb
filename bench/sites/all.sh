#!/bin/bash
# Every bench site at once.
#
#     all.sh start                          start (and build) every site
#     all.sh stop                           stop every site
#     all.sh compare OUTROOT [lines...]     compare.sh on every site into OUTROOT/NAME,
#                                           then one table; the lines go to Trawler.cfg
#
# DEPTH (3) is the depth of the comparisons; SITES ("mkdocs hugo wordpress
# pgdoc xfig apachedoc") chooses the sites. A comparison starts its site
# when it is not running and leaves it running.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
sites=${SITES:-mkdocs hugo wordpress pgdoc xfig apachedoc}
depth=${DEPTH:-3}

usage() { echo "usage: $(basename "$0") start | stop | compare OUTROOT [Trawler.cfg lines...]" >&2; exit 2; }

case "${1:-}" in
    start | stop)
        rc=0
        for s in $sites; do "$here/$s.sh" "$1" || rc=1; done
        exit $rc
        ;;
    compare)
        [ $# -ge 2 ] || usage
        root=$2
        shift 2
        mkdir -p "$root" || exit 2
        for s in $sites; do
            url=$("$here/$s.sh" start | tail -n 1) || { echo "$s did not start" >&2; continue; }
            "$here/compare.sh" "$url" "$depth" "$root/$s" "$@" >/dev/null ||
                echo "comparison of $s failed" >&2
        done
        printf '%-10s | %-20s | %-20s | %-20s | %5s %5s %5s %5s\n' site "wget p/pic/other" \
            "wget -k -E" "trawler" both "wget" robot differ
        printf '%-10s | %-20s | %-20s | %-20s | %5s %5s %5s %5s\n' "" "" "" "" "" only only bytes
        for s in $sites; do
            [ -f "$root/$s/summary.tsv" ] || { printf '%-10s | (no result)\n' "$s"; continue; }
            read -r wp wi wo kp ki ko rp ri ro both ow orb df <"$root/$s/summary.tsv"
            printf '%-10s | %-20s | %-20s | %-20s | %5s %5s %5s %5s\n' "$s" "$wp / $wi / $wo" \
                "$kp / $ki / $ko" "$rp / $ri / $ro" "$both" "$ow" "$orb" "$df"
        done
        ;;
    *) usage ;;
esac
