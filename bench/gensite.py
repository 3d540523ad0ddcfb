#!/usr/bin/env python3
"""Deterministic synthetic web sites for the mirror benchmarks.

A site is a tree of documents several levels deep (the start document
/index.html at level 0), with pictures spread over the documents, written in
every form of reference the robot's scanner handles: relative, absolute,
"./" and "../" paths, quoted and unquoted values, upper-case tags and
attributes, blanks around "=", fragments, and addresses on another host that
are never followed.

The link structure keeps the robot's depth-first walk and a breadth-first
mirror in agreement: besides the tree links, a document links only to
documents that come earlier in the walk's order and lie no deeper than
itself. Such a target is always already recorded when the link is met, so
every document is first reached through its tree parent, at its tree level,
and both kinds of mirror fetch exactly the documents of level <= RecDepth and
their pictures. The start document is never a link target, since the robot
never records it and would fetch it again.

The generator checks that claim by walking the site both ways and writes the
objects the robot fetches, in its order, one URL path a line.

Usage:
  gensite.py --out DIR [--docs N] [--pics N] [--levels L] [--seed S]
             [--recdepth D] [--list FILE]
"""

import argparse
import collections
import os
import posixpath
import random
import sys

WORDS = ("harbour net trawl catch tide reef buoy keel mast sail anchor "
         "chart compass current drift fathom gale hull jetty knot lantern "
         "mooring oar pier quay rudder shoal stern swell tiller wake wave "
         "wharf beacon cove dune estuary fjord gull inlet lagoon").split()

EXTERNAL = "http://elsewhere.example"


class Doc:
    def __init__(self, ident, level, parent, path):
        self.ident = ident
        self.level = level
        self.parent = parent
        self.path = path
        self.children = []
        self.cross = []
        self.pics = []        # picture paths named by src, in page order
        self.background = None


def level_counts(ndocs, levels):
    """Documents per level: one start document, then geometric growth."""
    if levels < 1 or ndocs <= 1:
        return [1]
    rest = ndocs - 1
    lo, hi = 1.0, float(rest)
    for _ in range(100):
        mid = (lo + hi) / 2
        if sum(mid ** i for i in range(1, levels + 1)) < rest:
            lo = mid
        else:
            hi = mid
    counts = [1] + [max(1, round(hi ** i)) for i in range(1, levels + 1)]
    counts[-1] += ndocs - sum(counts)
    while counts[-1] < 1:  # tiny sites: fewer levels than asked
        counts.pop()
        counts[-1] += ndocs - sum(counts)
    return counts


def build_tree(rng, ndocs, levels):
    counts = level_counts(ndocs, levels)
    root = Doc(0, 0, None, "/index.html")
    docs = [root]
    by_level = [[root]]
    own_dir = {0: "/"}
    for level in range(1, len(counts)):
        row = []
        for _ in range(counts[level]):
            parent = rng.choice(by_level[level - 1])
            ident = len(docs)
            # Children live beside their parent or in the parent's own folder.
            if rng.random() < 0.35:
                folder = posixpath.dirname(parent.path)
            else:
                folder = own_dir[parent.ident].rstrip("/") + "/d%d" % parent.ident
            own_dir[ident] = folder.rstrip("/") + "/"
            ext = ".htm" if rng.random() < 0.12 else ".html"
            doc = Doc(ident, level, parent, posixpath.join(folder, "n%d%s" % (ident, ext)))
            parent.children.append(doc)
            docs.append(doc)
            row.append(doc)
        by_level.append(row)
    return docs


def preorder(root):
    order, stack = [], [root]
    while stack:
        doc = stack.pop()
        order.append(doc)
        stack.extend(reversed(doc.children))
    return order


def add_cross_links(rng, order):
    """Links back to earlier documents that lie no deeper than the linker."""
    for pos, doc in enumerate(order):
        if pos == 0:
            continue
        wanted = rng.randint(1, 5)
        picks = []
        anc = doc.parent
        while anc is not None and anc.ident != 0 and len(picks) < 2:
            if rng.random() < 0.6:
                picks.append(anc)          # "../" forms
            anc = anc.parent
        for _ in range(wanted * 3):
            if len(picks) >= wanted:
                break
            cand = order[rng.randrange(1, pos + 1)]  # itself included
            if cand.level <= doc.level:
                picks.append(cand)
        seen = set()
        doc.cross = [p for p in picks if not (p.ident in seen or seen.add(p.ident))]


def make_pictures(rng, npics, docs):
    """Picture paths: beside documents, in picture folders, and a few that
    share one name in different folders (logo.gif, bg.jpg)."""
    folders = sorted({posixpath.dirname(d.path) for d in docs})
    paths = []
    for i in range(npics):
        r = rng.random()
        if r < 0.5:
            folder = rng.choice(folders)
        elif r < 0.8:
            folder = "/img/g%d" % (i % 17)
        else:
            folder = "/img"
        name = "p%d%s" % (i, ".jpg" if rng.random() < 0.3 else ".gif")
        paths.append(posixpath.join(folder, name))
    shared = ["/logo.gif", "/img/logo.gif", "/bg.jpg"]
    shared += [posixpath.join(f, "logo.gif") for f in rng.sample(folders, min(4, len(folders))) if f != "/"]
    for p in shared:
        if p not in paths:
            paths.append(p)
    return sorted(set(paths), key=paths.index)


def assign_pictures(rng, docs, pics):
    # Every picture has one home page; some are named again elsewhere.
    for pic in pics:
        rng.choice(docs).pics.append(pic)
    for doc in docs:
        for _ in range(rng.randint(0, 2)):
            pic = rng.choice(pics)
            if pic not in doc.pics:
                doc.pics.append(pic)
        if rng.random() < 0.3:
            # Sometimes a picture of the page itself, so that it stands in
            # the robot's list twice (by src and as background).
            doc.background = rng.choice(doc.pics) if doc.pics and rng.random() < 0.3 else rng.choice(pics)
    root = docs[0]
    for p in ("/logo.gif", "/img/logo.gif"):  # one name, two folders, one page
        if p in pics and p not in root.pics:
            root.pics.append(p)


def relative(from_doc_path, target):
    base = posixpath.dirname(from_doc_path)
    rel = posixpath.relpath(target, base)
    return rel


def ref_text(rng, from_path, target):
    """One of the forms the scanner turns back into `target`."""
    r = rng.random()
    if r < 0.3:
        text = target
    else:
        text = relative(from_path, target)
        if r < 0.4 and not text.startswith("../"):
            text = "./" + text
    return text


def attr(rng, name, value, upper):
    name = name.upper() if upper else name
    q = rng.random()
    if q < 0.4:
        return '%s="%s"' % (name, value)
    if q < 0.5:
        return '%s = "%s"' % (name, value)
    return "%s=%s" % (name, value)


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def render(rng, doc):
    upper = rng.random() < 0.3
    out = ["<!DOCTYPE html>\n", "<html><head><title>%s %d</title></head>\n" % (words(rng, 2), doc.ident)]
    body_tag = "BODY" if upper else "body"
    if doc.background is not None:
        out.append("<%s %s>\n" % (body_tag, attr(rng, "background", ref_text(rng, doc.path, doc.background), upper)))
    else:
        out.append("<%s>\n" % body_tag)
    out.append("<h1>%s</h1>\n<!-- page %d -->\n" % (words(rng, 3), doc.ident))

    # The interleaving is random, but tree links and pictures keep their
    # order, so the page yields them in the order the walk below assumes.
    kinds = ["a"] * len(doc.children) + ["x"] * len(doc.cross) + ["img"] * len(doc.pics)
    rng.shuffle(kinds)
    nexts = {"a": iter(doc.children), "x": iter(doc.cross), "img": iter(doc.pics)}
    items = [("img" if k == "img" else "a", next(nexts[k])) for k in kinds]
    for kind, target in items:
        out.append("<p>%s</p>\n" % words(rng, rng.randint(8, 40)))
        up = rng.random() < 0.25
        if kind == "a":
            value = ref_text(rng, doc.path, target.path)
            if rng.random() < 0.15:
                value += "#s%d" % rng.randint(1, 9)
            tag = "A" if up else "a"
            extra = ' class=nav ' if rng.random() < 0.2 else " "
            out.append("<%s%s%s>%s</%s>\n" % (tag, extra, attr(rng, "href", value, up), words(rng, 2), tag))
        else:
            value = ref_text(rng, doc.path, target)
            tag = "IMG" if up else "img"
            sizes = ' WIDTH=32 HEIGHT=32' if up else ' width=32 height=32'
            if rng.random() < 0.5:
                out.append("<%s%s %s>\n" % (tag, sizes, attr(rng, "src", value, up)))
            else:
                out.append('<%s %s alt="%s">\n' % (tag, attr(rng, "src", value, up), words(rng, 1)))
    if rng.random() < 0.3:
        out.append('<a href="%s/n%d.html">away</a>\n' % (EXTERNAL, doc.ident))
    if rng.random() < 0.1:
        out.append('<A HREF=%s/x.html>AWAY</A>\n' % EXTERNAL.upper())
    if rng.random() < 0.1:
        out.append('<img src="%s/e%d.gif">\n' % (EXTERNAL, doc.ident))
    if rng.random() < 0.2:
        out.append('<a href="#top">top</a>\n')
    out.append("<p>%s</p>\n</%s></html>\n" % (words(rng, rng.randint(20, 120)), body_tag))
    return "".join(out)


def picture_body(rng, path):
    size = rng.randint(300, 4000)
    if path.endswith(".gif"):
        head = b"GIF89a\x01\x00\x01\x00\x80\x00\x00"
    else:
        head = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00"
    return head + bytes(rng.getrandbits(8) for _ in range(size))


def robot_walk(docs, recdepth):
    """The robot's order: depth first, skipping what it recorded before;
    the start document is fetched but never recorded."""
    by_path = {d.path: d for d in docs}
    recorded, fetched = set(), []

    def process(doc, start=False):
        if not start and doc.path in recorded:
            return []
        fetched.append(doc.path)
        if not start:
            recorded.add(doc.path)
        pics = list(doc.pics) + ([doc.background] if doc.background else [])
        for p in pics:
            if p not in recorded:
                fetched.append(p)
                recorded.add(p)
        links = []
        for d in doc.children + doc.cross:
            if d.path not in links:
                links.append(d.path)
        return links

    # Iterative, with the level bookkeeping of the robot's link loop.
    links = process(docs[0], start=True)
    stack = [(iter(links), 1)] if recdepth >= 1 else []
    while stack:
        it, level = stack[-1]
        path = next(it, None)
        if path is None:
            stack.pop()
            continue
        own = process(by_path[path])
        if own and level + 1 <= recdepth:
            stack.append((iter(own), level + 1))
    return fetched


def breadth_walk(docs, recdepth):
    """A breadth-first mirror with page requisites, as a sequential
    recursive fetcher does it."""
    by_path = {d.path: d for d in docs}
    seen, out = {docs[0].path}, set()
    queue = collections.deque([(docs[0], 0)])
    while queue:
        doc, depth = queue.popleft()
        out.add(doc.path)
        out.update(doc.pics)
        if doc.background:
            out.add(doc.background)
        if depth < recdepth:
            for d in doc.children + doc.cross:
                if d.path not in seen:
                    seen.add(d.path)
                    queue.append((by_path[d.path], depth + 1))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="folder that receives the site")
    ap.add_argument("--docs", type=int, default=700)
    ap.add_argument("--pics", type=int, default=1300)
    ap.add_argument("--levels", type=int, default=6, help="depth of the document tree")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--recdepth", type=int, default=None, help="depth of the object list (default: levels)")
    ap.add_argument("--list", help="file for the object list (default: OUT/../objects.txt)")
    args = ap.parse_args()
    recdepth = args.levels if args.recdepth is None else args.recdepth

    rng = random.Random(args.seed)
    docs = build_tree(rng, max(1, args.docs), args.levels)
    order = preorder(docs[0])
    add_cross_links(rng, order)
    pics = make_pictures(rng, max(0, args.pics), docs)
    assign_pictures(rng, docs, pics)

    worst_links = max(len(d.children) + len(d.cross) for d in docs)
    worst_pics = max(len(d.pics) + 1 for d in docs)
    if worst_links > 150 or worst_pics > 90:
        sys.exit("gensite: a page would hold %d links or %d pictures; use more levels" % (worst_links, worst_pics))

    os.makedirs(args.out, exist_ok=True)
    for doc in docs:
        place = os.path.join(args.out, doc.path.lstrip("/"))
        os.makedirs(os.path.dirname(place), exist_ok=True)
        with open(place, "w", encoding="ascii", newline="\n") as f:
            f.write(render(rng, doc))
    for pic in pics:
        place = os.path.join(args.out, pic.lstrip("/"))
        os.makedirs(os.path.dirname(place), exist_ok=True)
        with open(place, "wb") as f:
            f.write(picture_body(rng, pic))

    fetched = robot_walk(docs, recdepth)
    if len(fetched) != len(set(fetched)) or set(fetched) != breadth_walk(docs, recdepth):
        sys.exit("gensite: the depth-first and breadth-first object sets differ (generator fault)")
    listfile = args.list or os.path.join(os.path.dirname(os.path.abspath(args.out)), "objects.txt")
    with open(listfile, "w") as f:
        f.write("".join(p + "\n" for p in fetched))
    ndocs = sum(1 for p in fetched if not p.endswith((".gif", ".jpg")))
    print("site %s: %d documents, %d pictures; at depth %d the robot fetches %d objects (%d documents, %d pictures)"
          % (args.out, len(docs), len(pics), recdepth, len(fetched), ndocs, len(fetched) - ndocs))


if __name__ == "__main__":
    main()
