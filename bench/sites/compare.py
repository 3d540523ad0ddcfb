#!/usr/bin/env python3
"""Compares the mirrors that compare.sh made, by site address.

    compare.py OUTDIR

OUTDIR holds wget/ (wget -r -p -np), wget-kE/ (the same with -k -E), their
logs wget.log and wget-kE.log, and robot/mirror/ (the robot's mirror).
Every file is turned back into the address it came from. wget names a
file after the address it asked for (a redirect does not change the name),
so the path under its mirror is the address, with its escapes partly
undone; -E appends ".html" or ".css", which is taken off again where the
mirror without -E has the shorter name. The robot's file is the path under
its mirror as well; of a converted mirror the server's copy under #server
is compared, and the readable "#.html" copies are counted apart. A
trailing "index.html" is taken as its folder on both sides, so "/guide/"
and "/guide/index.html" are one address. An address without a file name
extension (a folder, a pretty permalink) counts as a page when its file
holds HTML. Writes the lists beside the mirrors and prints a summary.
"""

import filecmp
import os
import re
import sys
from pathlib import Path
from urllib.parse import unquote

PICTURE_EXT = {".gif", ".jpg", ".jpeg", ".png", ".svg", ".webp", ".ico", ".bmp", ".avif"}
PAGE_EXT = {".html", ".htm", ".xhtml", ".php", ".shtml"}
# The robot's own working files, never part of a finished mirror.
ROBOT_TEMP = re.compile(r"(^|/)(#ahead\d+\.tmp|tmp\.html)$")
# A converted mirror keeps the server's bytes of each page it rewrote under
# SERVER_COPIES, and adds a readable copy "<name>#.html" of a page whose
# name a browser would not show as a page; neither is an address of the site.
SERVER_COPIES = "#server"
READABLE_COPY = "#.html"


def normal(address):
    """The comparison key of an address: path and query, escapes undone,
    a trailing index.html taken as its folder."""
    address = unquote(address)
    path, sep, query = address.partition("?")
    if path.endswith("/index.html"):
        path = path[: -len("index.html")]
    if not path.startswith("/"):
        path = "/" + path
    return path + sep + query


def kind(key, file=None):
    path = key.partition("?")[0]
    last = path.rsplit("/", 1)[-1]
    ext = os.path.splitext(last)[1].lower()
    if ext in PICTURE_EXT:
        return "picture"
    if ext in {".html", ".htm", ".xhtml", ".shtml"}:
        return "page"
    if path.endswith("/") or ext in {"", ".php"}:
        return "page" if file is None or holds_html(file) else "other"
    return "other"


def holds_html(file):
    with open(file, "rb") as f:
        head = f.read(2048).lower()
    return b"<html" in head or b"<!doctype html" in head


def files_under(root):
    root = Path(root)
    if not root.is_dir():
        return []
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())


def wget_mirror(root, plain=None):
    """key -> file. With plain (the files of the mirror made without -E),
    a name that -E lengthened is taken back to the name without it."""
    mirror = {}
    for rel in files_under(root):
        name = rel
        if plain is not None and rel not in plain:
            for suffix in (".html", ".css"):
                if rel.endswith(suffix) and rel[: -len(suffix)] in plain:
                    name = rel[: -len(suffix)]
        mirror[normal("/" + name)] = Path(root) / rel
    return mirror


def robot_mirror(root):
    """key -> file (the server's copy where the page was converted), the
    working files left over, and the number of readable copies."""
    root = Path(root)
    mirror, leftovers, readable = {}, [], 0
    for rel in files_under(root):
        if ROBOT_TEMP.search(rel):
            leftovers.append(rel)
        elif rel.startswith(SERVER_COPIES + "/"):
            continue
        elif rel.endswith(READABLE_COPY):
            readable += 1
        else:
            server_copy = root / SERVER_COPIES / rel
            mirror[normal("/" + rel)] = server_copy if server_copy.is_file() else root / rel
    return mirror, leftovers, readable


def counts(mirror):
    c = {"page": 0, "picture": 0, "other": 0}
    for key, file in mirror.items():
        c[kind(key, file)] += 1
    return c


def write_list(path, keys, files):
    Path(path).write_text("".join("%-7s %s\n" % (kind(k, files.get(k)), k) for k in sorted(keys)))


def show(title, keys, files, limit):
    print("%s: %d" % (title, len(keys)))
    for key in sorted(keys)[:limit]:
        print("  %-7s %s" % (kind(key, files.get(key)), key))
    if len(keys) > limit:
        print("  ... (%d more)" % (len(keys) - limit))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compare.py OUTDIR")
    out = Path(sys.argv[1])
    limit = int(os.environ.get("SHOW", "40"))
    wget = wget_mirror(out / "wget")
    wget_ke = wget_mirror(out / "wget-kE", set(files_under(out / "wget")))
    robot, leftovers, readable = robot_mirror(out / "robot" / "mirror")

    print("%-22s %6s %9s %6s %6s" % ("", "pages", "pictures", "other", "total"))
    for name, mirror in (("wget -p -np", wget), ("wget -p -np -k -E", wget_ke), ("trawler", robot)):
        c = counts(mirror)
        print("%-22s %6d %9d %6d %6d" % (name, c["page"], c["picture"], c["other"], len(mirror)))

    both = set(wget) & set(robot)
    only_wget = set(wget) - set(robot)
    only_robot = set(robot) - set(wget)
    differ = sorted(k for k in both if not filecmp.cmp(wget[k], robot[k], shallow=False))
    cw, ck, cr = counts(wget), counts(wget_ke), counts(robot)
    # One line for tables over several sites (sites.sh's summary).
    (out / "summary.tsv").write_text("\t".join(str(v) for v in (
        cw["page"], cw["picture"], cw["other"], ck["page"], ck["picture"], ck["other"],
        cr["page"], cr["picture"], cr["other"], len(both), len(only_wget), len(only_robot),
        len(differ))) + "\n")
    files = {**robot, **wget}
    write_list(out / "both.txt", both, files)
    write_list(out / "only-wget.txt", only_wget, files)
    write_list(out / "only-trawler.txt", only_robot, files)
    write_list(out / "differ.txt", differ, files)
    print()
    print("by address, wget -p -np against trawler: %d in both (%d of them with other bytes), "
          "%d only in wget's, %d only in the robot's" % (len(both), len(differ), len(only_wget),
                                                          len(only_robot)))
    show("only in wget's mirror", only_wget, files, limit)
    show("only in the robot's mirror", only_robot, files, limit)
    if differ:
        show("in both, bytes differ", differ, files, limit)
    ke_extra = set(wget_ke) ^ set(wget)
    if ke_extra:
        show("addresses that differ between wget's two runs", ke_extra, {**wget_ke, **wget}, limit)
    if readable:
        print("readable copies of converted pages (not counted): %d" % readable)
    if leftovers:
        show("robot's working files left in the mirror", leftovers, {}, limit)
    print("lists: %s/{both,only-wget,only-trawler,differ}.txt" % out)


if __name__ == "__main__":
    main()
