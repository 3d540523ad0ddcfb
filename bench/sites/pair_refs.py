#!/usr/bin/env python3
"""Checks a converted mirror reference by reference, without a browser.

    pair_refs.py MIRROR SITE_URL      (SITE_URL: http://127.0.0.1:8701)

The robot keeps the server's bytes of every page it converted under
MIRROR/#server. Each reference of a converted page is paired with the same
reference of its server copy (they come in the same order) and followed on
the disk: it must lead to the file of the address the original names, or,
where the mirror does not hold that address, be that full address. Prints
the counts and every kind of fault with examples (SHOW=n of each); exits 1
when there is a fault. Addresses are compared with their escapes undone, a
trailing "index.html" or "/" left off, since the mirror's file names keep
escapes that the links escape once more.
"""

import os
import re
import sys
from collections import Counter, defaultdict
from html.parser import HTMLParser
from urllib.parse import unquote, urljoin, urlsplit

SERVER_COPIES = "#server"
READABLE_COPY = "#.html"
ATTRS = {"href", "src", "srcset", "imagesrcset", "data", "background", "poster", "action"}
CSS_URL = re.compile(r"url\(\s*(['\"]?)([^'\")]*)\1\s*\)")
NOT_ADDRESSES = ("javascript:", "mailto:", "data:", "#")


class References(HTMLParser):
    """(tag, attribute, value) of every reference, in document order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []
        self.base = None
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        self.in_style = tag == "style"
        if tag == "base":
            # The converted page leads to files itself and drops the base.
            self.base = self.base or dict(attrs).get("href")
            return
        for name, value in attrs:
            if value is None:
                continue
            if name.endswith("srcset") and name in ATTRS:
                for candidate in value.split(","):
                    words = candidate.split()
                    if words:
                        self.found.append((tag, name, words[0]))
            elif name in ATTRS:
                self.found.append((tag, name, value.strip()))
            elif name == "style":
                self.found += [(tag, "style", m.group(2)) for m in CSS_URL.finditer(value)]

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.found += [("style", "url()", m.group(2)) for m in CSS_URL.finditer(data)]


def references(path):
    """The references of the file at path and its base address, if any."""
    parser = References()
    with open(path, "rb") as f:
        parser.feed(f.read().decode("utf-8", "replace"))
    return parser.found, parser.base


def without_dots(path):
    """urljoin leaves "a/../b" in a full address as it stands."""
    out = []
    for part in path.split("/"):
        if part == "..":
            if len(out) > 1:
                out.pop()
        elif part != ".":
            out.append(part)
    if path.endswith(("/.", "/..")):
        out.append("")
    return "/".join(out)


def key(address):
    """Comparison key and fragment of an absolute address."""
    parts = urlsplit(address)
    text = without_dots(parts.path) + ("?" + parts.query if parts.query else "")
    while unquote(text) != text:
        text = unquote(text)
    path, sep, query = text.partition("?")
    if path.endswith("/index.html"):
        path = path[: -len("index.html")]
    return "%s://%s%s" % (parts.scheme, parts.netloc.lower(), path.rstrip("/") + sep + query), parts.fragment


def held_files(mirror):
    held = set()
    for folder, subfolders, files in os.walk(mirror):
        if folder == mirror and SERVER_COPIES in subfolders:
            subfolders.remove(SERVER_COPIES)
        held.update(os.path.relpath(os.path.join(folder, f), mirror) for f in files)
    return held


def original_of(rel):
    return rel[: -len(READABLE_COPY)] if rel.endswith(READABLE_COPY) else rel


def check(mirror, site):
    held = held_files(mirror)
    address_of = lambda rel: key(site + "/" + original_of(rel))[0]
    held_keys = {address_of(rel) for rel in held}
    faults, counts = defaultdict(list), Counter()
    for rel in sorted(held):
        server_copy = os.path.join(mirror, SERVER_COPIES, original_of(rel))
        if not os.path.isfile(server_copy):
            continue
        counts["files"] += 1
        (before, base), (after, _) = references(server_copy), references(os.path.join(mirror, rel))
        if len(before) != len(after):
            faults["number of references differs"].append((rel, len(before), len(after)))
            continue
        page = site + "/" + original_of(rel)
        if base:
            page = urljoin(page, base)
        here = "file://" + os.path.dirname(os.path.join(mirror, rel)) + "/"
        for (tag, attr, was), (_, _, now) in zip(before, after):
            if not was or was.startswith(NOT_ADDRESSES):
                continue
            wanted, fragment = key(urljoin(page, was))
            if not wanted.startswith(("http://", "https://")):
                continue
            counts["references"] += 1
            example = (rel, "<%s %s>" % (tag, attr), was, now)
            target = urlsplit(urljoin(here, now))
            if target.scheme == "file":
                path = unquote(target.path)
                found = os.path.relpath(path, mirror)
                if target.query:
                    faults["file with a query"].append(example)
                elif found not in held:
                    faults["no such file"].append(example)
                elif address_of(found) != wanted:
                    faults["another address's file"].append(example)
                elif target.fragment != fragment:
                    faults["fragment lost"].append(example)
                else:
                    counts["to a file"] += 1
            else:
                got, got_fragment = key(urljoin(here, now))
                if got != wanted:
                    faults["another full address"].append(example)
                elif wanted in held_keys:
                    faults["held, left online"].append(example)
                elif got_fragment != fragment:
                    faults["fragment lost"].append(example)
                else:
                    counts["online"] += 1
    return counts, faults


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pair_refs.py MIRROR SITE_URL")
    mirror, site = os.path.abspath(sys.argv[1]), sys.argv[2].rstrip("/")
    if not os.path.isdir(os.path.join(mirror, SERVER_COPIES)):
        sys.exit("%s has no %s folder: not a converted mirror" % (mirror, SERVER_COPIES))
    show = int(os.environ.get("SHOW", "8"))
    counts, faults = check(mirror, site)
    print("files %d, references %d: %d to a file, %d online" % (
        counts["files"], counts["references"], counts["to a file"], counts["online"]))
    for kind, cases in sorted(faults.items()):
        print("%s: %d on %d files" % (kind, len(cases), len({c[0] for c in cases})))
        for case in cases[:show]:
            print("  " + "  ".join(str(c) for c in case))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
