#!/usr/bin/env python3
"""The examiner's bench driven by real X input (xdotool) under Xvfb.

- A flip with Right changes the picture on the screen (a folder of three
  prints of different grey levels; the screen's middle is read back with
  ImageMagick's `import`).
- I inverts the picture on the screen while the file on disk keeps its bytes
  (SHA-256 before and after, flipping away and back included); R and Shift+R
  turn it on the screen and leave the file as it was.
- The measuring tool (M): a 200-pixel drag on a 500-ppi picture at 1:1
  measures 200 px and 200 / 500 * 25.4 = 10.16 mm (the viewer, run with
  QUORVEL_TRACE=1, writes the measurement's text on standard error).
- At QT_SCALE_FACTOR=2 the window fits the screen: nothing above or left of
  it, nothing past its bottom.

usage: examiner_real_input.py VIEWER
"""
import hashlib
import os
import select
import struct
import sys
import tempfile
import time
import zlib

from xvfb_session import XvfbSession, fail, write_pgm

VIEWER = sys.argv[1]
SCREEN_W, SCREEN_H = 1280, 1000


def write_framed_pgm(path, width, height, level):
    # A flat print with a darker frame, so the middle of the screen is `level`.
    write_pgm(path, width, height, lambda x, y: level if 4 <= x < width - 4 and 4 <= y < height - 4 else 0)


def write_png_500ppi(path, width, height):
    """A grey PNG stating 500 pixels per inch (pHYs: 19685 pixels per metre)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\0" + bytes((x * 3 + y) % 256 for x in range(width)) for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"pHYs", struct.pack(">IIB", 19685, 19685, 1)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def picture_middle(viewer, window):
    x, y, w, h = viewer.geometry(window)
    return x + w // 2, y + h // 2


with tempfile.TemporaryDirectory() as tmp:
    folder = os.path.join(tmp, "prints")
    os.makedirs(folder)
    # Large enough to cover the middle of the window whatever its layout.
    for name, level in (("a.pgm", 60), ("b.pgm", 200), ("c.pgm", 130)):
        write_framed_pgm(os.path.join(folder, name), 900, 800, level)
    with XvfbSession(tmp, SCREEN_W, SCREEN_H, tools=("import",)) as session:
        xdotool = session.xdotool
        screen_grey = session.screen_grey
        a = os.path.join(folder, "a.pgm")
        v = session.viewer(VIEWER, a)
        v.expect_title("a.pgm")
        main = v.wait_for("the main window", v.main_window)
        xdotool("windowfocus", "--sync", main)
        mx, my = picture_middle(v, main)
        v.wait_for("a.pgm's grey in the middle of the screen", lambda: screen_grey(mx, my) == 60)

        # A flip puts the next picture on the screen.
        xdotool("key", "Right")
        v.expect_title("b.pgm")
        v.wait_for("b.pgm's grey on the screen", lambda: screen_grey(mx, my) == 200)

        # Invert: the screen shows 255 - 200, the file keeps its bytes.
        b = os.path.join(folder, "b.pgm")
        before = sha256(b)
        xdotool("key", "i")
        v.wait_for("the inverted grey on the screen", lambda: screen_grey(mx, my) == 55)
        # Kept while flipping: c.pgm comes inverted too, then back to b.
        xdotool("key", "Right")
        v.expect_title("c.pgm")
        v.wait_for("c.pgm inverted", lambda: screen_grey(mx, my) == 255 - 130)
        xdotool("key", "Left")
        v.expect_title("b.pgm")
        v.wait_for("b.pgm inverted again", lambda: screen_grey(mx, my) == 55)
        if sha256(b) != before:
            fail("inverting the view changed the file b.pgm")
        # Backspace resets the view.
        xdotool("key", "BackSpace")
        v.wait_for("b.pgm as it is", lambda: screen_grey(mx, my) == 200)
        v.close()

        # R turns the view a quarter clockwise: of a print dark on its left
        # half and light on its right, the left half comes to the top. Above
        # right of the middle turns dark, below left turns light; Shift+R
        # turns it back. The file keeps its bytes.
        halves = os.path.join(tmp, "halves", "halves.pgm")
        os.makedirs(os.path.dirname(halves))
        write_pgm(halves, 900, 800, lambda x, y: 40 if x < 450 else 220)
        kept = sha256(halves)
        t = session.viewer(VIEWER, halves)
        t.expect_title("halves.pgm")
        window = t.wait_for("the main window", t.main_window)
        xdotool("windowfocus", "--sync", window)
        cx, cy = picture_middle(t, window)
        above_right, below_left = (cx + 60, cy - 60), (cx - 60, cy + 60)
        t.wait_for("the halves as the file has them",
                   lambda: (screen_grey(*above_right), screen_grey(*below_left)) == (220, 40))
        xdotool("key", "r")
        t.wait_for("the halves turned clockwise",
                   lambda: (screen_grey(*above_right), screen_grey(*below_left)) == (40, 220))
        xdotool("key", "shift+r")
        t.wait_for("the halves turned back",
                   lambda: (screen_grey(*above_right), screen_grey(*below_left)) == (220, 40))
        if sha256(halves) != kept:
            fail("turning the view changed the file halves.pgm")
        t.close()

        # The ruler on a 500-ppi print shown at 1:1.
        ruled = os.path.join(tmp, "ruled", "print.png")
        os.makedirs(os.path.dirname(ruled))
        write_png_500ppi(ruled, 900, 800)
        r = session.viewer(VIEWER, ruled, {"QUORVEL_TRACE": "1"})
        r.expect_title("print.png")
        window = r.wait_for("the main window", r.main_window)
        xdotool("windowfocus", "--sync", window)
        cx, cy = picture_middle(r, window)
        lines = []
        pending = [b""]

        def trace(prefix):
            # Raw reads: a buffered readline could hold a second line back
            # where select no longer sees it.
            def found():
                fd = r.proc.stderr.fileno()
                while select.select([fd], [], [], 0)[0]:
                    chunk = os.read(fd, 65536)
                    if not chunk:
                        break
                    pending[0] += chunk
                    while b"\n" in pending[0]:
                        line, pending[0] = pending[0].split(b"\n", 1)
                        lines.append(line.decode(errors="replace").strip())
                        r.debug.append(lines[-1])
                return next((l for l in lines if l.startswith(prefix)), None)
            return found

        # A click on the picture gives the window the keyboard, as a user's would.
        xdotool("mousemove", str(cx), str(cy))
        xdotool("click", "1")
        xdotool("key", "m")
        r.wait_for("the measuring tool", trace("measuring on"))
        xdotool("mousemove", str(cx - 100), str(cy))
        xdotool("mousedown", "1")
        xdotool("mousemove", str(cx - 40), str(cy))
        xdotool("mousemove", str(cx + 100), str(cy))
        xdotool("mouseup", "1")
        text = r.wait_for("the measurement", trace("measured "))
        if not text.startswith("measured 200.0 px, 10.16 mm, 0.0"):
            fail("a 200-pixel drag at 500 ppi measured: " + text)
        r.close()

        # Twice the scale: the window still fits the screen.
        big = session.viewer(VIEWER, a, {"QT_SCALE_FACTOR": "2"})
        big.expect_title("a.pgm")
        window = big.wait_for("the main window", big.main_window)
        time.sleep(0.5)
        x, y, w, h = big.geometry(window)
        if x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
            fail("at QT_SCALE_FACTOR=2 the window lies at %d,%d size %dx%d on a %dx%d screen"
                 % (x, y, w, h, SCREEN_W, SCREEN_H))
        big.close()
print("examiner_real_input: every step passed")
