#!/bin/bash
# The manual of a drawing program as Debian installs it (xfig-doc):
# hand-written HTML of the nineties, frames, image maps, GIF and JPEG
# pictures in upper and lower case, a symbolic link between folders.
name=xfig
port=8705
. "$(dirname "$0")/lib.sh"
doc_package_site xfig-doc /usr/share/doc/xfig/html /index.html
site_main "$@"
