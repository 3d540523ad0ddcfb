#!/bin/bash
# A documentation site made with MkDocs and its material theme: folder
# addresses (guide/install/), a search index, the theme's scripts and
# stylesheets, pictures and two downloads. Built once into the work folder,
# served read-only by a small threading file server.
name=mkdocs
port=8701
. "$(dirname "$0")/lib.sh"

site_start() {
    need_packages mkdocs:mkdocs /usr/share/mkdocs/themes/material:mkdocs-material \
        /usr/lib/python3/dist-packages/PIL:python3-pil
    local st
    st=$(state)
    if [ ! -f "$st/site/index.html" ]; then
        say "$name: building the site in $st"
        rm -rf "$st/src" "$st/site"
        /usr/bin/python3 "$sites_here/content.py" mkdocs "$st/src" || die "content.py failed"
        /usr/bin/python3 "$sites_here/assets.py" "$st/src/docs/img" || die "assets.py failed"
        mkdir -p "$st/src/docs/files"
        mv "$st/src/docs/img/manual.pdf" "$st/src/docs/img/examples.tar.gz" "$st/src/docs/files/"
        (cd "$st/src" && mkdocs build -q -d "$st/site") >"$st/build.log" 2>&1 ||
            { tail -n 20 "$st/build.log" >&2; die "mkdocs build failed"; }
    fi
    serve_static "$st/site"
    start_url /
}

site_stop() { stop_static; }

site_main "$@"
