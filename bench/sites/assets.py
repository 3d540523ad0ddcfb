#!/usr/bin/python3
"""Small binary files for the bench sites: pictures, a PDF and a tarball.

    assets.py OUTDIR

writes into OUTDIR: pictures (PNG written here byte by byte, JPEG through
Pillow when it is there), "manual.pdf" and "examples.tar.gz". The files are
the same on every run, so a rebuilt site serves the same bytes.
"""

import gzip
import io
import struct
import sys
import tarfile
import zlib
from pathlib import Path

# name, width, height, colour; each picture is a gradient so that sizes vary.
PICTURES = [
    ("logo.png", 64, 64, (200, 60, 40)),
    ("banner.jpg", 1200, 300, (40, 90, 160)),
    ("diagram.png", 200, 120, (30, 140, 70)),
    ("screenshot.png", 240, 160, (90, 90, 90)),
    ("photo-harbour.jpg", 800, 600, (20, 100, 150)),
    ("photo-hills.jpg", 800, 600, (80, 140, 40)),
    ("photo-market.jpg", 800, 600, (170, 110, 30)),
    ("photo-bridge.jpg", 800, 600, (120, 120, 140)),
    ("icon-info.png", 16, 16, (0, 80, 200)),
    ("icon-warn.png", 16, 16, (220, 160, 0)),
    ("chart.png", 180, 100, (150, 40, 150)),
    ("map.jpg", 200, 200, (60, 130, 110)),
]


def pixels(w, h, rgb):
    r0, g0, b0 = rgb
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            t = (x + y) * 255 // max(1, w + h - 2)
            row += bytes(((r0 + t) % 256, (g0 + t // 2) % 256, (b0 + 255 - t) % 256))
        rows.append(bytes(row))
    return rows


def png(w, h, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in pixels(w, h, rgb))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def jpeg(w, h, rgb):
    try:
        from PIL import Image
    except ImportError:
        sys.exit("assets.py: Pillow is needed for JPEG pictures (Debian package python3-pil)")
    # Photos are large enough for a blog engine to make scaled copies of them;
    # Pillow draws the gradient, which a Python loop would take seconds for.
    ramp = Image.linear_gradient("L").rotate(45, expand=True).resize((w, h))
    img = Image.merge("RGB", [ramp.point(lambda v, c=c: (c + v) % 256) for c in rgb])
    out = io.BytesIO()
    img.save(out, "JPEG", quality=80)
    return out.getvalue()


def pdf(title, lines):
    """A one-page PDF with a few lines of text; offsets computed as written."""
    text = "BT /F1 14 Tf 72 740 Td (" + title + ") Tj"
    for line in lines:
        text += " 0 -20 Td (" + line + ") Tj"
    text += " ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, obj.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def tarball(files):
    out = io.BytesIO()
    # A fixed gzip time keeps the archive's bytes the same on every build.
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            for name, data in files:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mtime = 1700000000
                tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: assets.py OUTDIR")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, w, h, rgb in PICTURES:
        data = png(w, h, rgb) if name.endswith(".png") else jpeg(w, h, rgb)
        (out / name).write_bytes(data)
    (out / "manual.pdf").write_bytes(
        pdf("Field manual", ["Unpack the archive.", "Read the guide.", "Mirror with care."]))
    (out / "examples.tar.gz").write_bytes(
        tarball([("examples/README", b"Examples for the bench sites.\n"),
                 ("examples/settings.conf", b"depth = 3\nconnections = 4\n")]))


if __name__ == "__main__":
    main()
