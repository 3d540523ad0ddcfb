#!/usr/bin/env python3
"""Runs a program under a fresh pseudo-terminal of a given size, so that it
draws its screen as it would for a person, and drains everything it writes.

  ptyrun.py [--cols C] [--rows R] [--out FILE] -- PROGRAM ARGS...

Nothing is typed: the program's keyboard is the terminal, which stays
silent. Prints "ms T bytes B" on standard error (time from start to end,
bytes the program wrote to the terminal) and exits with the program's code.
"""

import argparse
import fcntl
import os
import struct
import subprocess
import sys
import termios
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cols", type=int, default=80)
    ap.add_argument("--rows", type=int, default=25)
    ap.add_argument("--out", default=os.devnull)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no program given")

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.cols, 0, 0))

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    start = time.monotonic()
    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True, preexec_fn=take_terminal, close_fds=True)
    os.close(slave)
    total = 0
    with open(args.out, "wb") as out:
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last writer closed the terminal
                break
            if not data:
                break
            total += len(data)
            out.write(data)
    code = child.wait()
    ms = (time.monotonic() - start) * 1000
    os.close(master)
    print("ms %.1f bytes %d" % (ms, total), file=sys.stderr)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
