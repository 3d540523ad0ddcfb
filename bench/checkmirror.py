#!/usr/bin/env python3
"""Checks a mirror against the site it was made from: the mirror must hold
exactly the objects of the list (URL paths, one a line), each byte for byte
equal to the site's file.

  checkmirror.py MIRROR SITE LIST

Prints "ok N files" or the differences, and exits with 1 on a difference.
"""

import os
import sys


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: checkmirror.py MIRROR SITE LIST")
    mirror, site, listfile = sys.argv[1:]
    with open(listfile) as f:
        wanted = {line.strip().lstrip("/") for line in f if line.strip()}
    have = files_under(mirror)
    missing = sorted(wanted - have)
    extra = sorted(have - wanted)
    differ = sorted(p for p in wanted & have
                    if not same_bytes(os.path.join(mirror, p), os.path.join(site, p)))
    for label, items in (("missing", missing), ("extra", extra), ("differs", differ)):
        if items:
            print("%s: %d (%s%s)" % (label, len(items), ", ".join(items[:5]), ", ..." if len(items) > 5 else ""))
    if missing or extra or differ:
        sys.exit(1)
    print("ok %d files" % len(wanted))


if __name__ == "__main__":
    main()
