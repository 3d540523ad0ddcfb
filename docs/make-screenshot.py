#!/usr/bin/python3
"""Renders docs/trawler-screen.png, the picture of the robot's screen in the
README, from a real run: the demo (demo/run-demo.sh) runs under a
pseudo-terminal of 80 x 25, its output goes through a terminal emulator, and
the screen is taken at the moment the robot writes its last status line.

Usage: docs/make-screenshot.py BUILD_DIR [OUTPUT.png]
Needs Debian's python3-pyte (terminal emulator) and python3-pil (drawing).
"""
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import fcntl
import termios

import pyte
from PIL import Image, ImageDraw, ImageFont

COLS, ROWS = 80, 25
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 16
CELL_W, CELL_H = 10, 20
MARGIN = 12
# The moment to take: the last status line of a finished crawl, before the
# orderly end scrolls the screen.
MOMENT = "Thank you for using me."

# The PC text palette, by the names the emulator gives the ANSI colours.
NORMAL = {"black": (0, 0, 0), "blue": (0, 0, 170), "green": (0, 170, 0),
          "cyan": (0, 170, 170), "red": (170, 0, 0), "magenta": (170, 0, 170),
          "brown": (170, 85, 0), "white": (170, 170, 170)}
BRIGHT = {"black": (85, 85, 85), "blue": (85, 85, 255), "green": (85, 255, 85),
          "cyan": (85, 255, 255), "red": (255, 85, 85), "magenta": (255, 85, 255),
          "brown": (255, 255, 85), "white": (255, 255, 255)}

# Box-drawing characters as the directions their lines take from the
# cell's centre: left, right, up, down.
BOX = {"─": "lr", "│": "ud", "┌": "rd", "┐": "ld", "└": "ru", "┘": "lu",
       "├": "rud", "┤": "lud", "┬": "lrd", "┴": "lru"}


def run_demo(build_dir, data_dir):
    """The demo's whole output as the terminal received it."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv("/bin/bash", ["bash", os.path.join(SOURCE, "demo/run-demo.sh"),
                               build_dir, data_dir])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    os.kill(pid, 28)  # SIGWINCH, in case the size was read before it was set
    out = bytearray()
    while True:
        ready, _, _ = select.select([fd], [], [], 120)
        if not ready:
            raise SystemExit("the demo stopped writing")
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stdout.write(out.decode("utf-8", "replace"))
        raise SystemExit("the demo failed")
    return bytes(out)


def screen_at_moment(output):
    # A normal-intensity colour after a bright one: tell the emulator that
    # the brightness ends, as a real terminal's 3x colours mean.
    output = re.sub(rb"\x1b\[(3[0-7]);", b"\x1b[22;\\1;", output)
    screen = pyte.Screen(COLS, ROWS)
    stream = pyte.ByteStream(screen)
    for i in range(len(output)):
        stream.feed(output[i:i + 1])
        if output[i:i + 1] == b"." and any(MOMENT in line for line in screen.display):
            return screen
    raise SystemExit("the robot never wrote " + MOMENT)


def colour(name, bright, default):
    if name == "default":
        return default
    return (BRIGHT if bright else NORMAL).get(name, default)


def render(screen, path):
    width, height = COLS * CELL_W + 2 * MARGIN, ROWS * CELL_H + 2 * MARGIN
    image = Image.new("RGB", (width, height), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT_FILE, FONT_SIZE)
    for row in range(ROWS):
        for col in range(COLS):
            cell = screen.buffer[row][col]
            fg = colour(cell.fg, cell.bold, (170, 170, 170))
            bg = colour(cell.bg, False, (0, 0, 0))
            x, y = MARGIN + col * CELL_W, MARGIN + row * CELL_H
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=bg)
            ch = cell.data
            if ch in BOX:
                # Two-pixel bars from the centre to the cell's edges, so
                # that the frames of neighbouring cells join.
                cx, cy = x + CELL_W // 2, y + CELL_H // 2
                bars = {"l": (x, cy - 1, cx, cy), "r": (cx - 1, cy - 1, x + CELL_W - 1, cy),
                        "u": (cx - 1, y, cx, cy), "d": (cx - 1, cy - 1, cx, y + CELL_H - 1)}
                for d in BOX[ch]:
                    draw.rectangle(bars[d], fill=fg)
            elif ch.strip():
                draw.text((x, y + 1), ch, font=font, fill=fg)
    image.save(path, optimize=True)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build_dir = os.path.abspath(sys.argv[1])
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(SOURCE, "docs/trawler-screen.png")
    # The data folder's name shows on the screen: a short one reads best.
    data_dir = "/tmp/demo-data"
    if os.path.exists(data_dir):
        data_dir = tempfile.mkdtemp(prefix="demo-data-")
    try:
        screen = screen_at_moment(run_demo(build_dir, data_dir))
        render(screen, target)
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)
    print("wrote", target)


if __name__ == "__main__":
    main()
