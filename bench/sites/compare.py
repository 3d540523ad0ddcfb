#!/usr/bin/env python3
"""Compares the mirrors that compare.sh made, by site address.

    compare.py OUTDIR

OUTDIR holds wget/ (wget -r -p -np), wget-kE/ (the same with -k -E), their
logs wget.log and wget-kE.log, and robot/mirror/ (the robot's mirror).
Every file is turned back into the address it came from: for wget through
the "URL -> file" lines of its log (which undoes -E renames and shows the
query strings), for the robot through its naming rule (the path under the
mirror, a folder address stored as index.html). A trailing "index.html" is
taken as its folder on both sides, so "/guide/" and "/guide/index.html" are
one address. Writes the lists beside the mirrors and prints a summary.
"""

import filecmp
import os
import re
import sys
from pathlib import Path
from urllib.parse import unquote, urlsplit

PICTURE_EXT = {".gif", ".jpg", ".jpeg", ".png", ".svg", ".webp", ".ico", ".bmp", ".avif"}
PAGE_EXT = {".html", ".htm", ".xhtml", ".php", ".shtml"}
LOG_LINE = re.compile(r'URL: ?(\S+) \[[^\]]*\] -> "(.*)" \[\d+\]')
# The robot's own working files, never part of a finished mirror.
ROBOT_TEMP = re.compile(r"(^|/)(#ahead\d+\.tmp|tmp\.html)$")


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


def kind(key):
    path = key.partition("?")[0]
    last = path.rsplit("/", 1)[-1]
    ext = os.path.splitext(last)[1].lower()
    if ext in PICTURE_EXT:
        return "picture"
    if path.endswith("/") or ext in PAGE_EXT or ext == "":
        return "page"
    return "other"


def files_under(root):
    root = Path(root)
    if not root.is_dir():
        return []
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())


def wget_mirror(root, log):
    """key -> file, from wget's log; files the log does not name are keyed
    by their own path."""
    by_file = {}
    if Path(log).exists():
        for line in Path(log).read_text(errors="replace").splitlines():
            m = LOG_LINE.search(line)
            if m:
                url = urlsplit(m.group(1))
                by_file[m.group(2)] = url.path + ("?" + url.query if url.query else "")
    mirror = {}
    for rel in files_under(root):
        mirror[normal(by_file.get(rel, "/" + rel))] = Path(root) / rel
    return mirror


def robot_mirror(root):
    mirror, leftovers = {}, []
    for rel in files_under(root):
        if ROBOT_TEMP.search(rel):
            leftovers.append(rel)
        else:
            mirror[normal("/" + rel)] = Path(root) / rel
    return mirror, leftovers


def counts(mirror):
    c = {"page": 0, "picture": 0, "other": 0}
    for key in mirror:
        c[kind(key)] += 1
    return c


def write_list(path, keys):
    Path(path).write_text("".join("%-7s %s\n" % (kind(k), k) for k in sorted(keys)))


def show(title, keys, limit):
    print("%s: %d" % (title, len(keys)))
    for key in sorted(keys)[:limit]:
        print("  %-7s %s" % (kind(key), key))
    if len(keys) > limit:
        print("  ... (%d more)" % (len(keys) - limit))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compare.py OUTDIR")
    out = Path(sys.argv[1])
    limit = int(os.environ.get("SHOW", "40"))
    wget = wget_mirror(out / "wget", out / "wget.log")
    wget_ke = wget_mirror(out / "wget-kE", out / "wget-kE.log")
    robot, leftovers = robot_mirror(out / "robot" / "mirror")

    print("%-22s %6s %9s %6s %6s" % ("", "pages", "pictures", "other", "total"))
    for name, mirror in (("wget -p -np", wget), ("wget -p -np -k -E", wget_ke), ("trawler", robot)):
        c = counts(mirror)
        print("%-22s %6d %9d %6d %6d" % (name, c["page"], c["picture"], c["other"], len(mirror)))

    both = set(wget) & set(robot)
    only_wget = set(wget) - set(robot)
    only_robot = set(robot) - set(wget)
    differ = sorted(k for k in both if not filecmp.cmp(wget[k], robot[k], shallow=False))
    write_list(out / "both.txt", both)
    write_list(out / "only-wget.txt", only_wget)
    write_list(out / "only-trawler.txt", only_robot)
    write_list(out / "differ.txt", differ)
    print()
    print("by address, wget -p -np against trawler: %d in both (%d of them with other bytes), "
          "%d only in wget's, %d only in the robot's" % (len(both), len(differ), len(only_wget),
                                                          len(only_robot)))
    show("only in wget's mirror", only_wget, limit)
    show("only in the robot's mirror", only_robot, limit)
    if differ:
        show("in both, bytes differ", differ, limit)
    ke_extra = set(wget_ke) ^ set(wget)
    if ke_extra:
        show("addresses that differ between wget's two runs", ke_extra, limit)
    if leftovers:
        show("robot's working files left in the mirror", leftovers, limit)
    print("lists: %s/{both,only-wget,only-trawler,differ}.txt" % out)


if __name__ == "__main__":
    main()
