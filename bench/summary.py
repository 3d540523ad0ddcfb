#!/usr/bin/env python3
"""Summary tables (Markdown) of a results file written by run.sh.

  summary.py RESULTS.tsv
"""

import csv
import statistics
import sys
from collections import defaultdict


def load(path):
    groups = defaultdict(list)
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            groups[(row["set"], row["tool"])].append(row)
    return groups


def med(rows, key):
    return statistics.median(float(r[key]) for r in rows)


def note_values(rows, key):
    """Values of KEY=V in the notes of the rows."""
    out = []
    for r in rows:
        for item in r["note"].split():
            k, _, v = item.partition("=")
            if k == key:
                out.append(float(v))
    return out


def figures(rows):
    n = int(rows[0]["objects"])
    wall = med(rows, "wall_ms")
    cpu = statistics.median((float(r["user_s"]) + float(r["sys_s"])) * 1000 for r in rows)
    checks = {r["check"] for r in rows}
    own = note_values(rows, "own_ms")
    term = note_values(rows, "terminal_bytes")
    return {
        "runs": len(rows), "objects": n, "wall": wall, "per": wall / n, "cpu_per": cpu / n,
        "rss": med(rows, "maxrss_kb") / 1024,
        "check": "-" if checks == {"-"} else ("ok" if checks == {"ok"} else "FAILED"),
        "note": rows[-1]["note"],
        "own_per": statistics.median(own) / n if own else None,
        "term_per": statistics.median(term) / n if term else None,
    }


def main():
    groups = load(sys.argv[1])
    main_set = {tool: figures(rows) for (s, tool), rows in groups.items() if s == "main"}
    floor = main_set.get("floor")
    wget = main_set.get("wget")

    print("\n### Main comparison (median of the repetitions)\n")
    print("| tool | runs | objects | wall s | ms/object | vs floor | vs wget | CPU ms/object | peak RSS MB | check |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    labels = {"trawler": "trawler -u (output redirected)", "trawler-tty": "trawler -u (on a terminal)",
              "floor": "pullpage per object (floor)", "wget": "wget -r -p (sequential)",
              "true": "/bin/true per object (start-up only)"}
    for tool in ("trawler", "trawler-tty", "floor", "wget", "true"):
        f = main_set.get(tool)
        if not f:
            continue
        vs_floor = "%.2f" % (f["per"] / floor["per"]) if floor else "-"
        vs_wget = "%.2f" % (f["per"] / wget["per"]) if wget else "-"
        print("| %s | %d | %d | %.2f | %.3f | %s | %s | %.3f | %.1f | %s |" % (
            labels[tool], f["runs"], f["objects"], f["wall"] / 1000, f["per"], vs_floor, vs_wget,
            f["cpu_per"], f["rss"], f["check"]))
    if "trawler" in main_set and floor:
        over = (main_set["trawler"]["per"] / floor["per"] - 1) * 100
        print("\ntrawler over the floor: %+.1f %% per object (target: at most +10 %%)" % over)
    if "trawler-tty" in main_set and floor:
        tty = main_set["trawler-tty"]
        over = (tty["per"] / floor["per"] - 1) * 100
        print("trawler on a terminal over the floor: %+.1f %% per object (%.0f bytes drawn per object)"
              % (over, tty["term_per"] or 0))
        if tty["own_per"] is not None and main_set.get("trawler", {}).get("own_per") is not None:
            print("trawler's main thread on a terminal: %.3f ms per object, redirected: %.3f ms per object"
                  % (tty["own_per"], main_set["trawler"]["own_per"]))
    if "trawler" in main_set and main_set["trawler"]["own_per"] is not None:
        t = main_set["trawler"]
        print("trawler's main thread alone: %.3f ms of processor time per object (%.1f %% of the floor's time per object)"
              % (t["own_per"], t["own_per"] / floor["per"] * 100 if floor else 0))
        if floor and floor["own_per"] is not None:
            extra = t["own_per"] - floor["own_per"]
            print("the floor driver's own: %.3f ms per object (its launches); the robot's work beyond them: "
                  "%.3f ms per object = %.1f %% of the floor's time per object"
                  % (floor["own_per"], extra, extra / floor["per"] * 100))
    if "trawler" in main_set:
        writes = note_values(groups[("main", "trawler")], "ndx_writes")
        if writes:
            # Each write-back shows its indicator in two phases that hold the
            # screen lock for 200 and 300 ms, and the main thread needs that
            # lock for every fetch.
            stall = statistics.median(writes) * 0.5 / (main_set["trawler"]["wall"] / 1000) * 100
            print("index write-backs per run: %d, holding the screen lock about %.1f %% of the run"
                  % (statistics.median(writes), stall))
    if "trawler" in main_set and floor:
        print("processor time per object, trawler with its fetcher runs minus the floor: %+.3f ms"
              % (main_set["trawler"]["cpu_per"] - floor["cpu_per"]))
    if floor and "true" in main_set:
        print("pullpage per run / /bin/true per start: %.2f (target: at most 2.5)"
              % (floor["per"] / main_set["true"]["per"]))

    again = [(t, main_set[t]) for t in ("trawler-rerun", "wget-rerun") if t in main_set]
    if again:
        print("\n### Second run over a complete mirror\n")
        print("| tool | runs | site objects | wall ms | detail |")
        print("|---|---|---|---|---|")
        for tool, f in again:
            label = "trawler -u, full database" if tool == "trawler-rerun" else "wget -r -N -p"
            print("| %s | %d | %d | %.1f | %s |" % (label, f["runs"], f["objects"], f["wall"], f["note"]))

    sizes = sorted({s for s, _ in groups if s.startswith("g")}, key=lambda s: int(s[1:]))
    if sizes:
        print("\n### Growth (median per size)\n")
        print("| site objects | trawler ms/object | floor ms/object | trawler over floor | trawler main thread CPU ms/object | trawler peak RSS MB | check |")
        print("|---|---|---|---|---|---|---|")
        for s in sizes:
            t = figures(groups[(s, "trawler")]) if (s, "trawler") in groups else None
            fl = figures(groups[(s, "floor")]) if (s, "floor") in groups else None
            n = (t or fl)["objects"]
            over = "%+.1f %%" % ((t["per"] / fl["per"] - 1) * 100) if t and fl else "-"
            checks = {x["check"] for x in (t, fl) if x}
            own = "%.3f" % t["own_per"] if t and t["own_per"] is not None else "-"
            print("| %d | %s | %s | %s | %s | %s | %s |" % (
                n, "%.3f" % t["per"] if t else "-", "%.3f" % fl["per"] if fl else "-", over, own,
                "%.1f" % t["rss"] if t else "-", "ok" if checks == {"ok"} else "FAILED"))


if __name__ == "__main__":
    main()
