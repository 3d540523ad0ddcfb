#!/usr/bin/env python3
"""Runs offline_check.py on the two small mirrors under fixtures/: `good`
must pass, `bad` must fail with exactly the failures its pages were written
to have. Exits 77 (a skip for ctest) when chromium is not installed."""

import pathlib
import re
import shutil
import subprocess
import sys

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


def main():
    if not shutil.which("chromium"):
        print("skipped: chromium is not installed (make deps installs it)")
        return SKIP
    # Both at once: each run spends most of its time waiting on its browser.
    good, bad = start("good"), start("bad")
    good_out, _ = good.communicate(timeout=120)
    bad_out, _ = bad.communicate(timeout=120)
    print("== good\n" + good_out + "== bad\n" + bad_out, end="")

    # A browser that ends at once is told apart from a mirror that fails.
    broken = start("good", "--browser", "false")
    broken_out, _ = broken.communicate(timeout=60)

    problems = []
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
