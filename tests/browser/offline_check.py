#!/usr/bin/env python3
"""Checks in a real browser that a mirror reads from the local disk alone.

    python3 tests/browser/offline_check.py MIRROR_DIR START_FILE [--max-pages N]

Opens START_FILE (a path inside MIRROR_DIR, or relative to it) as a file://
page in headless chromium with the network cut off, and walks the pages the
mirror links to, each once:
  - every request a page makes (pictures, stylesheets and what they import,
    scripts, frames, iframes) must be a file:// URL inside MIRROR_DIR that
    loads; srcset candidates the browser did not pick are checked on disk;
  - every link to a file:// URL must name an existing file inside MIRROR_DIR
    (not a folder: a browser shows a folder as a listing, not its index.html);
    pages among them are opened and checked the same way;
  - links to http(s) are allowed and listed as "online": that is how a mirror
    points at what it does not hold.

Output: "checked <page>" per page, then the summary lines
    pages checked: N
    resources loaded: N
    files linked: N       (links to files that are not pages)
    links online: N
    online <url> on <page>
    failures: N
    FAIL <kind> <what> <url> on <page> [(<the browser's reason>)]
where <page> is relative to MIRROR_DIR (the page or frame document holding
the reference; for a page that does not open, the page linking to it), <what> is the element
kind (image, stylesheet, script, frame, page, link, ...) and <kind> one of:
online (a resource requested from the network), outside (a file:// URL
outside the mirror), missing, folder, query (a file link with a query, which
the browser drops), blocked (the browser refused the file), not-page (an
HTML file shown as something else), timeout.

Exit status: 0 no failure, 1 failures, 2 the browser could not start or
ended, 3 bad arguments.  The browser is `chromium` unless --browser names
another; one browser start per run.
"""

import argparse
import collections
import fcntl
import json
import os
import pathlib
import select
import shutil
import signal
import sys
import tempfile
import time
import urllib.parse

EXIT_FAILURES = 1
EXIT_NO_BROWSER = 2
EXIT_USAGE = 3

# Seconds. Generous: the check may share a small machine with a test run.
START_TIMEOUT = 30
LOAD_TIMEOUT = 15
# Requests still arriving after the load event (late pictures, imports)
# are waited for until nothing has happened for this long.
QUIET = 0.1
SETTLE_TIMEOUT = 3

LOCAL_SCHEMES = {"data", "blob", "about"}
HTML_SUFFIXES = {".html", ".htm", ".xhtml", ".shtml"}

# Runs in an isolated world of each frame: sees the DOM, not the page's own
# scripts, so a page cannot hide its links from the check.
COLLECT_JS = r"""
(() => {
  const abs = (u) => { try { return new URL(u, document.baseURI).href; } catch (e) { return null; } };
  // Candidate URLs of a srcset, as a browser splits them: a URL runs to the
  // next blank; commas end a candidate only outside parentheses.
  const srcsetUrls = (s) => {
    const out = [];
    let i = 0;
    while (i < s.length) {
      while (i < s.length && /[\s,]/.test(s[i])) i++;
      if (i >= s.length) break;
      let j = i;
      while (j < s.length && !/\s/.test(s[j])) j++;
      let url = s.slice(i, j);
      const endsCandidate = /,$/.test(url);
      url = url.replace(/,+$/, "");
      i = j;
      if (!endsCandidate) {
        let depth = 0;
        for (; i < s.length; i++) {
          if (s[i] === "(") depth++;
          else if (s[i] === ")") depth = Math.max(0, depth - 1);
          else if (s[i] === "," && depth === 0) break;
        }
      }
      if (url) out.push(url);
    }
    return out;
  };
  const links = [];
  for (const a of document.querySelectorAll("a[href], area[href]")) links.push(a.href);
  const statics = [];
  for (const el of document.querySelectorAll("img[srcset], source[srcset]"))
    for (const u of srcsetUrls(el.getAttribute("srcset"))) statics.push(["image", abs(u)]);
  for (const el of document.querySelectorAll("img[src]")) statics.push(["image", el.src]);
  // The folder listing the browser writes itself has these two landmarks.
  const listing = !!(document.getElementById("parentDirLinkBox") && document.getElementById("tbody"));
  return JSON.stringify({ url: location.href, contentType: document.contentType, listing, links, statics });
})()
"""


class BrowserGone(Exception):
    pass


class Browser:
    """Headless chromium driven over --remote-debugging-pipe: the browser
    reads NUL-terminated JSON commands on descriptor 3 and writes replies
    and events on descriptor 4."""

    def __init__(self, exe, workdir, on_event):
        self.exe = exe
        self.workdir = workdir
        self.on_event = on_event
        self.pid = None
        self.to_browser = self.from_browser = None
        self.next_id = 0
        self.buffer = b""
        self.queue = collections.deque()
        self.log_path = os.path.join(workdir, "browser.log")

    def argv(self):
        args = [
            self.exe,
            "--headless",
            "--remote-debugging-pipe",
            "--user-data-dir=" + os.path.join(self.workdir, "profile"),
            # Nothing may leave the machine: every request goes to a proxy
            # that does not exist, loopback included (loopback normally
            # bypasses a proxy), and no name resolves.
            "--proxy-server=127.0.0.1:9",
            "--proxy-bypass-list=<-loopback>",
            "--host-resolver-rules=MAP * ~NOTFOUND",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-default-apps",
            "--disable-extensions",
            "--disable-sync",
            "--disable-gpu",
            "--mute-audio",
            "--password-store=basic",
            "--use-mock-keychain",
            "about:blank",
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        return args

    def environment(self):
        """The browser keeps crash reports and settings under the home
        folder whatever its profile folder: all of it goes to the
        temporary folder, removed after the run."""
        env = dict(os.environ)
        home = os.path.join(self.workdir, "home")
        env["HOME"] = home
        for name, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"), ("XDG_DATA_HOME", ".local/share")):
            env[name] = os.path.join(home, sub)
        return env

    def start(self):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # Above 4, so that dup2 onto 3 and 4 always makes a fresh, inherited
        # descriptor (dup2 onto itself would keep close-on-exec).
        child_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 10)
        child_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)
        log = os.open(self.log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o600)
        null = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
        actions = [
            (os.POSIX_SPAWN_DUP2, null, 0),
            (os.POSIX_SPAWN_DUP2, log, 1),
            (os.POSIX_SPAWN_DUP2, log, 2),
            (os.POSIX_SPAWN_DUP2, child_r, 3),
            (os.POSIX_SPAWN_DUP2, child_w, 4),
        ]
        try:
            self.pid = os.posix_spawnp(self.exe, self.argv(), self.environment(), file_actions=actions, setsid=True)
        finally:
            for fd in (child_r, child_w, log, null):
                os.close(fd)
        self.call("Browser.getVersion", timeout=START_TIMEOUT)

    def log_tail(self, lines=5):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:]).rstrip()
        except OSError:
            return ""

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        try:
            while data:
                data = data[os.write(self.to_browser, data) :]
        except BrokenPipeError:
            raise BrowserGone("the browser closed its command pipe")
        return self.next_id

    def call(self, method, params=None, session=None, timeout=LOAD_TIMEOUT):
        """Sends a command and returns its result, handing the events that
        arrive meanwhile to on_event."""
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            for message in self.receive(deadline - time.monotonic()):
                if message.get("id") == wanted:
                    if "error" in message:
                        raise RuntimeError(f"{method}: {message['error'].get('message')}")
                    return message.get("result", {})
                if "method" in message:
                    self.on_event(message)
            if time.monotonic() >= deadline:
                raise TimeoutError(f"no answer to {method} within {timeout} s")

    def pump(self, seconds):
        """Hands the events arriving within `seconds` to on_event."""
        for message in self.receive(seconds):
            if "method" in message:
                self.on_event(message)

    def receive(self, seconds):
        """Yields the messages that arrive within `seconds`, one read's worth;
        those a caller leaves unread stay queued for the next call."""
        if not self.queue:
            ready, _, _ = select.select([self.from_browser], [], [], max(0.0, seconds))
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise BrowserGone("the browser ended")
                self.buffer += chunk
                *complete, self.buffer = self.buffer.split(b"\0")
                self.queue.extend(json.loads(part) for part in complete if part)
        while self.queue:
            yield self.queue.popleft()

    def stop(self):
        if self.pid is not None:
            try:
                self.send("Browser.close")
            except BrowserGone:
                pass
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if os.waitpid(self.pid, os.WNOHANG)[0]:
                    break
                time.sleep(0.05)
            else:
                # It leads a process group of its own (setsid): its helpers
                # go with it.
                os.killpg(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            self.pid = None
        for fd in (self.to_browser, self.from_browser):
            if fd is not None:
                os.close(fd)
        self.to_browser = self.from_browser = None


# ---- pure part: what a URL means for the mirror ----------------------------


def file_path(url):
    """The local path a file:// URL names (without query and fragment)."""
    parts = urllib.parse.urlsplit(url)
    # Bytes first: a mirrored file name need not be UTF-8.
    return os.fsdecode(urllib.parse.unquote_to_bytes(parts.path))


def inside(path, mirror):
    real = os.path.realpath(path)
    return os.path.commonpath([real, mirror]) == mirror


def resource_failure(url, mirror, failed=None):
    """The failure kind of a page resource at `url`, or None when it loads
    from the mirror. `failed` is the browser's error text, if any."""
    scheme = urllib.parse.urlsplit(url).scheme
    if scheme in LOCAL_SCHEMES:
        return None
    if scheme != "file":
        return "online"
    path = file_path(url)
    if not inside(path, mirror):
        return "outside"
    if os.path.isdir(path):
        return "folder"
    if not os.path.isfile(path):
        return "missing"
    if failed:
        return "blocked"
    return None


def link_verdict(url, mirror):
    """What a link means: ("online", None) for the site, ("page", path) or
    ("file", path) for what the mirror holds, ("other", None) for other
    schemes, or ("fail", kind)."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme in ("http", "https"):
        return "online", None
    if parts.scheme != "file":
        return "other", None
    path = file_path(url)
    if not inside(path, mirror):
        return "fail", "outside"
    if parts.query:
        # The browser opens the file without the query: a page the site
        # served for a query must be linked by its escaped file name.
        return "fail", "query"
    if os.path.isdir(path):
        return "fail", "folder"
    if not os.path.isfile(path):
        return "fail", "missing"
    return ("page" if looks_like_html(path) else "file"), os.path.realpath(path)


def looks_like_html(path):
    if pathlib.Path(path).suffix.lower() in HTML_SUFFIXES:
        return True
    try:
        with open(path, "rb") as f:
            head = f.read(512).lstrip().lower()
    except OSError:
        return False
    return head.startswith((b"<!doctype html", b"<html", b"<head", b"<frameset"))


def resource_kind(resource_type):
    """How a failure names a request: the browser's resource type, except
    that a document a page loads is one of its frames."""
    if resource_type == "Document":
        return "frame"
    return (resource_type or "other").lower()


# ---- the check --------------------------------------------------------------


class Load:
    """What one page navigation asked for."""

    def __init__(self):
        self.requests = {}
        self.loaded = False
        self.main_frame = None
        self.last_event = time.monotonic()

    def pending(self):
        return any(r["state"] == "pending" for r in self.requests.values())


class Check:
    def __init__(self, mirror, max_pages):
        self.mirror = os.path.realpath(mirror)
        self.max_pages = max_pages
        self.load = Load()
        self.session = None
        self.pages = 0
        self.resources = 0
        self.files_linked = set()
        self.online = {}
        self.failures = []
        self.failed_keys = set()
        self.unchecked = 0
        self.seen = set()
        self.queue = collections.deque()

    # events of the page (and of frames the browser runs in their own process)
    def on_event(self, message):
        method = message["method"]
        params = message.get("params", {})
        load = self.load
        load.last_event = time.monotonic()
        if method == "Network.requestWillBeSent":
            load.requests[params["requestId"]] = {
                "url": params["request"]["url"],
                "type": params.get("type"),
                "frame": params.get("frameId"),
                "state": "pending",
                "error": None,
                "answered": False,
            }
        elif method == "Network.responseReceived":
            if params["requestId"] in load.requests:
                load.requests[params["requestId"]]["answered"] = True
        elif method == "Network.loadingFinished":
            if params["requestId"] in load.requests:
                load.requests[params["requestId"]]["state"] = "done"
        elif method == "Network.loadingFailed":
            if params["requestId"] in load.requests:
                request = load.requests[params["requestId"]]
                request["state"] = "failed"
                cors = (params.get("corsErrorStatus") or {}).get("corsError")
                request["error"] = params.get("blockedReason") or cors or params.get("errorText") or "failed"
        elif method == "Page.loadEventFired":
            load.loaded = True
        elif method == "Page.javascriptDialogOpening":
            # An alert would hold the page's load event for ever.
            self.browser.send("Page.handleJavaScriptDialog", {"accept": True}, message.get("sessionId"))
        elif method == "Target.attachedToTarget":
            # A frame in a process of its own (one from another site): its
            # requests are the page's requests too.
            child = params["sessionId"]
            self.browser.send("Network.enable", session=child)
            self.browser.send("Runtime.runIfWaitingForDebugger", session=child)

    def relative(self, url):
        if urllib.parse.urlsplit(url).scheme != "file":
            return url
        path = os.path.realpath(file_path(url))
        if inside(path, self.mirror):
            return urllib.parse.quote(os.fsencode(os.path.relpath(path, self.mirror)))
        return url

    def fail(self, kind, what, url, page, reason=None):
        key = (kind, what, url, page)
        if key not in self.failed_keys:
            self.failed_keys.add(key)
            self.failures.append((*key, reason))

    def run(self, browser, start_path):
        self.browser = browser
        target = next((t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page"), None)
        target_id = target["targetId"] if target else browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": target_id, "flatten": True})["sessionId"]
        for method, params in (
            ("Page.enable", {}),
            ("Network.enable", {}),
            # Each page must show that it finds its own files: nothing
            # may come from what an earlier page left in the cache.
            ("Network.setCacheDisabled", {"cacheDisabled": True}),
            ("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False, "flatten": True}),
        ):
            browser.call(method, params, self.session)

        start = os.path.realpath(start_path)
        self.visit(start, self.relative(pathlib.Path(start).as_uri()))
        while self.queue:
            if self.pages >= self.max_pages:
                self.unchecked = len(self.queue)
                break
            self.check_page(*self.queue.popleft())

    def visit(self, path, linked_from):
        """Queues a page once; a page already shown as a frame counts as seen."""
        if path not in self.seen:
            self.seen.add(path)
            self.queue.append((path, linked_from))

    def navigate(self, url):
        self.load = Load()
        result = self.browser.call("Page.navigate", {"url": url}, self.session)
        self.load.main_frame = result.get("frameId")
        deadline = time.monotonic() + LOAD_TIMEOUT
        while not self.load.loaded and time.monotonic() < deadline:
            self.browser.pump(deadline - time.monotonic())
        if not self.load.loaded:
            return result.get("errorText") or "timeout"
        deadline = time.monotonic() + SETTLE_TIMEOUT
        while time.monotonic() < deadline:
            self.browser.pump(QUIET)
            if not self.load.pending() and time.monotonic() - self.load.last_event >= QUIET:
                break
        return result.get("errorText")

    def check_page(self, path, linked_from):
        """Opens one page and checks what it loads; queues the pages it
        links to. A page that does not open is the linking page's fault."""
        url = pathlib.Path(path).as_uri()
        page = self.relative(url)
        print(f"checked {page}", flush=True)
        self.pages += 1
        error = self.navigate(url)
        if error:
            self.fail("timeout" if error == "timeout" else "blocked", "page", url, linked_from, error)
            return
        frames = list(self.frames())
        # A failure is told on the document that holds the reference: the
        # page, or the frame document inside it.
        # A frame's own document is its parent's reference.
        holders = {frame["id"]: self.relative(frame["url"]) for frame in frames}
        holders[self.load.main_frame] = page
        parents = {frame["id"]: holders.get(frame.get("parentId"), linked_from) for frame in frames}
        requested = self.check_requests(holders, parents)
        for frame in frames:
            self.check_frame(frame, holders[frame["id"]], parents[frame["id"]], requested)

    def check_requests(self, holders, parents):
        requested = set()
        for request in self.load.requests.values():
            url = request["url"]
            requested.add(url)
            main_document = request["type"] == "Document" and request["frame"] == self.load.main_frame
            if main_document:
                continue
            what = resource_kind(request["type"])
            by_frame = parents if request["type"] == "Document" else holders
            page = by_frame.get(request["frame"], holders[self.load.main_frame])
            failed = request["state"] == "failed" or (request["state"] == "pending" and not request["answered"])
            reason = request["error"] or ("no answer" if failed else None)
            kind = resource_failure(url, self.mirror, reason)
            if kind:
                self.fail(kind, what, url, page, reason)
            elif urllib.parse.urlsplit(url).scheme == "file":
                self.resources += 1
        return requested

    def frames(self):
        tree = self.browser.call("Page.getFrameTree", session=self.session)["frameTree"]
        stack = [tree]
        while stack:
            node = stack.pop()
            yield node["frame"]
            stack.extend(node.get("childFrames", []))

    def check_frame(self, frame, page, parent, requested):
        """Checks one frame's document (`page`, held by `parent`): what it
        shows, the pictures it did not load, and its links."""
        if urllib.parse.urlsplit(frame["url"]).scheme != "file":
            return  # an error page, or a network frame already failed
        try:
            world = self.browser.call(
                "Page.createIsolatedWorld", {"frameId": frame["id"], "worldName": "offline-check"}, self.session
            )
            result = self.browser.call(
                "Runtime.evaluate",
                {"expression": COLLECT_JS, "contextId": world["executionContextId"], "returnByValue": True},
                self.session,
            )
        except RuntimeError:
            return  # a frame in a process of its own: only network frames are
        facts = json.loads(result["result"]["value"])
        is_main = frame.get("parentId") is None
        if facts["listing"]:
            self.fail("folder", "page" if is_main else "frame", facts["url"], parent)
            return
        path = file_path(facts["url"])
        if looks_like_html(path) and "html" not in facts["contentType"]:
            self.fail("not-page", "page" if is_main else "frame", facts["url"], parent, facts["contentType"])
        if not is_main and inside(path, self.mirror):
            self.seen.add(os.path.realpath(path))
        for what, url in facts["statics"]:
            if url and url not in requested:
                kind = resource_failure(url, self.mirror)
                if kind:
                    self.fail(kind, what, url, page)
        for url in facts["links"]:
            verdict, detail = link_verdict(url, self.mirror)
            if verdict == "online":
                self.online.setdefault(url, page)
            elif verdict == "fail":
                self.fail(detail, "link", url, page)
            elif verdict == "page":
                self.visit(detail, page)
            elif verdict == "file":
                self.files_linked.add(detail)

    def report(self):
        print(f"pages checked: {self.pages}")
        if self.unchecked:
            print(f"page limit {self.max_pages} reached: {self.unchecked} pages not checked")
        print(f"resources loaded: {self.resources}")
        print(f"files linked: {len(self.files_linked)}")
        print(f"links online: {len(self.online)}")
        for url, page in self.online.items():
            print(f"online {url} on {page}")
        print(f"failures: {len(self.failures)}")
        for kind, what, url, page, reason in self.failures:
            print(f"FAIL {kind} {what} {url} on {page}" + (f" ({reason})" if reason else ""))


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"{self.prog}: {message}", file=sys.stderr)
        sys.exit(EXIT_USAGE)


def main(argv=None):
    parser = Parser(description="Check that a mirror reads from the local disk in a real browser.")
    parser.add_argument("mirror", metavar="MIRROR_DIR")
    parser.add_argument("start", metavar="START_FILE", help="the first page, inside MIRROR_DIR or relative to it")
    parser.add_argument("--max-pages", type=int, default=200, metavar="N", help="check at most N pages (200)")
    parser.add_argument("--browser", default="chromium", help="the browser program (chromium)")
    args = parser.parse_args(argv)

    if not os.path.isdir(args.mirror):
        parser.error(f"{args.mirror}: not a folder")
    if args.max_pages < 1:
        parser.error("--max-pages must be at least 1")
    mirror = os.path.realpath(args.mirror)
    # Relative to the mirror ("index.html"), or as the shell completed it
    # ("mirror/index.html").
    start = os.path.realpath(os.path.join(mirror, args.start))
    if not os.path.isfile(start) and os.path.isfile(args.start):
        start = os.path.realpath(args.start)
    if not inside(start, mirror):
        parser.error(f"{args.start}: not inside {args.mirror}")
    check = Check(mirror, args.max_pages)
    if not os.path.isfile(start):
        check.fail("missing", "page", pathlib.Path(start).as_uri(), check.relative(pathlib.Path(start).as_uri()))
        check.report()
        return EXIT_FAILURES
    exe = shutil.which(args.browser)
    if not exe:
        print(f"cannot start the browser: {args.browser} is not installed (Debian: apt-get install chromium)", file=sys.stderr)
        return EXIT_NO_BROWSER

    with tempfile.TemporaryDirectory(prefix="offline-check-") as workdir:
        browser = Browser(exe, workdir, lambda message: check.on_event(message))
        try:
            try:
                browser.start()
            except (OSError, BrowserGone, TimeoutError, RuntimeError) as e:
                print(f"cannot start the browser {exe}: {e}", file=sys.stderr)
                tail = browser.log_tail()
                if tail:
                    print(tail, file=sys.stderr)
                return EXIT_NO_BROWSER
            try:
                check.run(browser, start)
            except (BrowserGone, TimeoutError, RuntimeError) as e:
                print(f"the browser failed during the check: {e}", file=sys.stderr)
                return EXIT_NO_BROWSER
        finally:
            browser.stop()
    check.report()
    return EXIT_FAILURES if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
