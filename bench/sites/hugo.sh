#!/bin/bash
# A blog made with Hugo and the layouts beside this script (no theme): pretty
# addresses, full addresses everywhere the layouts write links (baseURL is
# this server), tags and categories, pages of five posts. Rebuilt when the
# port changes, since the port is part of every address.
name=hugo
port=8702
. "$(dirname "$0")/lib.sh"

site_start() {
    need_packages hugo:hugo /usr/lib/python3/dist-packages/PIL:python3-pil
    local st base
    st=$(state)
    base="http://127.0.0.1:$port/"
    if [ ! -f "$st/site/index.html" ] || [ "$(cat "$st/built-for" 2>/dev/null)" != "$base" ]; then
        say "$name: building the site in $st"
        rm -rf "$st/src" "$st/site"
        mkdir -p "$st/src"
        cp -r "$sites_here/hugo/." "$st/src/"
        /usr/bin/python3 "$sites_here/content.py" hugo "$st/src" || die "content.py failed"
        /usr/bin/python3 "$sites_here/assets.py" "$st/src/static/images" || die "assets.py failed"
        mkdir -p "$st/src/static/files"
        mv "$st/src/static/images/manual.pdf" "$st/src/static/images/examples.tar.gz" \
            "$st/src/static/files/"
        hugo --quiet -s "$st/src" -d "$st/site" --baseURL "$base" >"$st/build.log" 2>&1 ||
            { tail -n 20 "$st/build.log" >&2; die "hugo failed"; }
        echo "$base" >"$st/built-for"
    fi
    serve_static "$st/site"
    start_url /
}

site_stop() { stop_static; }

site_main "$@"
