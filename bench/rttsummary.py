#!/usr/bin/env python3
"""Tables (Markdown) of a results file written by rtt.sh: time per object
for every tool at every added round-trip time (medians of the
repetitions), its ratio to wget, and the targets of the fast crawl.

  rttsummary.py RESULTS.tsv
"""

import csv
import statistics
import sys
from collections import defaultdict

LABELS = {
    "ext1": "trawler, external fetcher, 1 connection",
    "ext4": "trawler, external fetcher, 4 connections",
    "ext8": "trawler, external fetcher, 8 connections",
    "ext16": "trawler, external fetcher, 16 connections",
    "bi1": "trawler, built-in fetcher, 1 connection",
    "bi4": "trawler, built-in fetcher, 4 connections",
    "bi8": "trawler, built-in fetcher, 8 connections",
    "bi16": "trawler, built-in fetcher, 16 connections",
    "wget": "wget -r -l D -p -np (sequential)",
    "httrack": "httrack, 8 connections",
}


def load(path):
    groups = defaultdict(list)
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            groups[(int(row["set"][3:]), row["tool"])].append(row)
    return groups


def per_object(rows):
    return statistics.median(float(r["wall_ms"]) / int(r["objects"]) for r in rows)


def check(rows):
    return "ok" if all(r["check"] == "ok" for r in rows) else "FAILED"


def main():
    groups = load(sys.argv[1])
    rtts = sorted({ms for ms, _ in groups})
    tools = [t for t in LABELS if any((ms, t) in groups for ms in rtts)]
    per = {key: per_object(rows) for key, rows in groups.items()}
    objects = next(iter(groups.values()))[0]["objects"]
    runs = max(len(rows) for rows in groups.values())

    print("\n### Time per object (%s objects, median of %d)\n" % (objects, runs))
    head = "| tool |" + "".join(" %d ms: ms/object | vs wget |" % ms for ms in rtts) + " check |"
    print(head)
    print("|---|" + "---|---|" * len(rtts) + "---|")
    for tool in tools:
        cells = ""
        for ms in rtts:
            v, w = per.get((ms, tool)), per.get((ms, "wget"))
            cells += " %s | %s |" % ("%.2f" % v if v else "-", "%.2f" % (v / w) if v and w else "-")
        checks = {check(groups[(ms, tool)]) for ms in rtts if (ms, tool) in groups}
        print("| %s |%s %s |" % (LABELS[tool], cells, "ok" if checks == {"ok"} else "FAILED"))

    def ratio(ms, a, b):
        return per[(ms, a)] / per[(ms, b)] if (ms, a) in per and (ms, b) in per else None

    def line(text, value, limit, better):
        if value is None:
            return
        met = value <= limit if better == "below" else value >= limit
        print("- %s: %.2f (%s)" % (text, value, "met" if met else "not met"))

    # With n connections and an added round trip of R ms, no crawl can do
    # better than R / n ms per object.
    def bound(ms, tool, connections):
        return per[(ms, tool)] / (ms / connections) if (ms, tool) in per and ms else None

    print("\n### Targets\n")
    line("0 ms: builtin/1 over wget, at most 1.5", ratio(0, "bi1", "wget"), 1.5, "below")
    line("0 ms: builtin/4 over wget, at most 1.0", ratio(0, "bi4", "wget"), 1.0, "below")
    line("20 ms: wget over builtin/8, at least 5", ratio(20, "wget", "bi8"), 5.0, "above")
    line("20 ms: builtin/8 over the bound of 8 connections (2.5 ms/object), at most 2",
         bound(20, "bi8", 8), 2.0, "below")
    line("20 ms: builtin/8 over builtin/16, above 1", ratio(20, "bi8", "bi16"), 1.0 + 1e-9, "above")
    line("20 ms: httrack over builtin/8, above 1", ratio(20, "httrack", "bi8"), 1.0 + 1e-9, "above")
    line("20 ms: external/1 over external/4, at least 2.5", ratio(20, "ext1", "ext4"), 2.5, "above")


if __name__ == "__main__":
    main()
