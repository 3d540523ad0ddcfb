#!/usr/bin/env python3
"""Runs offline_check.py on the two small mirrors under fixtures/: `good`
must pass, `bad` must fail with exactly the failures its pages were written
to have, and a browser that cannot start must be told apart from a failing
mirror. Judges a table of URLs without a browser first. Exits 77 (a skip for
ctest) when chromium is not installed."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing compiled into the source tree
import offline_check  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
SKIP = 77

FAIL_LINE = re.compile(r"^FAIL (\S+) (\S+) (\S+) on (\S+)")

# (kind, what, URL with the fixtures folder as "FIXTURES/", page)
BAD_EXPECTED = {
    ("missing", "stylesheet", "FIXTURES/bad/css/missing.css", "index.html"),
    ("outside", "image", "file:///img/x.png", "index.html"),
    ("online", "image", "http://127.0.0.1:9/logo.gif", "index.html"),
    ("missing", "image", "FIXTURES/bad/pic-2x.gif", "index.html"),
    ("folder", "frame", "FIXTURES/bad/docs/", "index.html"),
    ("folder", "link", "FIXTURES/bad/docs/", "index.html"),
    ("missing", "link", "FIXTURES/bad/gone.html", "index.html"),
    ("outside", "link", "FIXTURES/good/index.html", "index.html"),
    ("query", "link", "FIXTURES/bad/docs/index.html?lang=en", "index.html"),
    # Told on the frame document that holds them.
    ("missing", "image", "FIXTURES/bad/none.gif", "inner.html"),
    ("missing", "link", "FIXTURES/bad/nowhere.html", "inner.html"),
}

GOOD_EXPECTED_LINES = [
    "pages checked: 5",
    # index.html: two stylesheets, a script, three pictures, an iframe and
    # its picture; docs: the stylesheets and a picture again; frames: two
    # frames and a picture. The logo's 2x candidate is checked on disk.
    "resources loaded: 14",
    "files linked: 1",
    "links online: 1",
    "online http://127.0.0.1:9/elsewhere.html on index.html",
    "failures: 0",
]


def start(mirror, *options):
    return subprocess.Popen(
        [sys.executable, str(HERE / "offline_check.py"), str(FIXTURES / mirror), "index.html", *options],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )


def failures(output):
    prefix = FIXTURES.as_uri() + "/"
    found = set()
    for line in output.splitlines():
        match = FAIL_LINE.match(line)
        if match:
            kind, what, url, page = match.groups()
            found.add((kind, what, url.replace(prefix, "FIXTURES/"), page))
    return found


def verdict_problems():
    """What the check makes of each kind of URL, without a browser: a
    mirror with a page, a page without a suffix, a picture, a folder and a
    Latin-1 file name."""
    with tempfile.TemporaryDirectory() as tmp:
        mirror = pathlib.Path(tmp, "mirror")
        (mirror / "docs").mkdir(parents=True)
        (mirror / "page.html").write_text("<p>")
        (mirror / "query%3Fa=1").write_text("<!DOCTYPE html><p>")
        (mirror / "pic.gif").write_bytes(b"GIF89a")
        (mirror / os.fsdecode(b"caf\xe9.html")).write_text("<p>")
        pathlib.Path(tmp, "outside.html").write_text("<p>")
        base = mirror.as_uri() + "/"
        root = str(mirror)
        links = [
            ("http://127.0.0.1:9/a.html", ("online", None)),
            ("https://127.0.0.1:9/a.html", ("online", None)),
            ("mailto:someone@127.0.0.1", ("other", None)),
            (base + "page.html#part", ("page", str(mirror / "page.html"))),
            (base + "caf%E9.html", ("page", os.path.join(root, os.fsdecode(b"caf\xe9.html")))),
            (base + "query%253Fa=1", ("page", str(mirror / "query%3Fa=1"))),
            (base + "pic.gif", ("file", str(mirror / "pic.gif"))),
            (base + "page.html?a=1", ("fail", "query")),
            (base + "docs/", ("fail", "folder")),
            (base + "docs", ("fail", "folder")),
            (base + "gone.html", ("fail", "missing")),
            (base + "../outside.html", ("fail", "outside")),
            ("file:///img/x.png", ("fail", "outside")),
        ]
        resources = [
            ("data:image/gif;base64,R0lG", None, None),
            ("http://127.0.0.1:9/pic.gif", None, "online"),
            (base + "pic.gif", None, None),
            (base + "pic.gif", "net::ERR_ACCESS_DENIED", "blocked"),
            (base + "docs/", None, "folder"),
            (base + "gone.gif", "net::ERR_FILE_NOT_FOUND", "missing"),
            ("file:///img/x.png", "net::ERR_FILE_NOT_FOUND", "outside"),
        ]
        problems = []
        for url, expected in links:
            got = offline_check.link_verdict(url, os.path.realpath(root))
            if got != expected:
                problems.append(f"link {url}: {got}, expected {expected}")
        for url, error, expected in resources:
            got = offline_check.resource_failure(url, os.path.realpath(root), error)
            if got != expected:
                problems.append(f"resource {url} ({error}): {got}, expected {expected}")
        return problems


def main():
    problems = verdict_problems()
    if not shutil.which("chromium"):
        for problem in problems:
            print("PROBLEM " + problem)
        print("skipped: chromium is not installed (make deps installs it)")
        return 1 if problems else SKIP
    # Both at once: each run spends most of its time waiting on its browser.
    good, bad = start("good"), start("bad")
    good_out, _ = good.communicate(timeout=120)
    bad_out, _ = bad.communicate(timeout=120)
    print("== good\n" + good_out + "== bad\n" + bad_out, end="")

    # A browser that ends at once is told apart from a mirror that fails.
    broken = start("good", "--browser", "false")
    broken_out, _ = broken.communicate(timeout=60)

    if broken.returncode != 2 or "cannot start the browser" not in broken_out:
        problems.append(f"a browser that cannot start: exit status {broken.returncode}, expected 2: {broken_out!r}")
    if good.returncode != 0:
        problems.append(f"good: exit status {good.returncode}, expected 0")
    problems += [f"good: no line {line!r}" for line in GOOD_EXPECTED_LINES if line not in good_out.splitlines()]
    if bad.returncode != 1:
        problems.append(f"bad: exit status {bad.returncode}, expected 1")
    found = failures(bad_out)
    problems += [f"bad: not reported: {f}" for f in sorted(BAD_EXPECTED - found)]
    problems += [f"bad: reported but not expected: {f}" for f in sorted(found - BAD_EXPECTED)]
    for problem in problems:
        print("PROBLEM " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
