#!/bin/bash
# The PostgreSQL 15 manual as Debian installs it (postgresql-doc-15): about
# twelve hundred flat HTML pages made by DocBook, one stylesheet, few pictures.
name=pgdoc
port=8704
. "$(dirname "$0")/lib.sh"
doc_package_site postgresql-doc-15 /usr/share/doc/postgresql-doc-15/html /index.html
site_main "$@"
