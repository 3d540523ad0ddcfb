#!/bin/bash
# The web server's manual as Debian installs it (apache2-doc), English
# pages as the start: XSLT-made HTML with language links to the other
# translations, shared pictures and stylesheets in /images and /style.
# The folder's own index.html only sends the browser on with a meta refresh.
name=apachedoc
port=8706
. "$(dirname "$0")/lib.sh"
doc_package_site apache2-doc /usr/share/doc/apache2-doc/manual /en/index.html
site_main "$@"
