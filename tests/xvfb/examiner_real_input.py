#!/usr/bin/env python3
"""The examiner's bench driven by real X input (xdotool) under Xvfb.

- A flip with Right changes the picture on the screen (a folder of three
  prints of different grey levels; the screen's middle is read back with
  ImageMagick's `import`).
- I inverts the picture on the screen while the file on disk keeps its bytes
  (SHA-256 before and after, flipping away and back included).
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
import zlib
import shutil
import subprocess
import sys
import tempfile
import time

VIEWER = sys.argv[1]
TITLE = " - Brantel Quorvel"
SCREEN_W, SCREEN_H = 1280, 1000
ENV = {}
DEBUG = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


for tool in ("Xvfb", "xdotool", "import"):
    if shutil.which(tool) is None:
        fail(tool + " is not installed (apt-get install xvfb xdotool imagemagick)")


def write_pgm(path, width, height, level):
    # A flat print with a darker frame, so the middle of the screen is `level`.
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(bytes(level if 4 <= x < width - 4 and 4 <= y < height - 4 else 0
                      for y in range(height) for x in range(width)))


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


def xdotool(*args, check=True, env=None):
    r = subprocess.run(["xdotool", *args], env=env or ENV, capture_output=True, text=True)
    if check and r.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def start_xvfb(tmp):
    log = open(os.path.join(tmp, "xvfb.log"), "w")
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                               "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp"],
                              pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 64)
        if not chunk:
            break
        number += chunk
    if not number.strip():
        fail("Xvfb did not start")
    return server, ":" + number.decode().strip(), read_fd, log


class Viewer:
    def __init__(self, path, extra_env=None):
        env = dict(ENV, **(extra_env or {}))
        self.env = env
        self.proc = subprocess.Popen([VIEWER, path], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)

    def wait_for(self, what, predicate, seconds=30.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                fail("the viewer ended (status %d) while waiting for %s: %s" %
                     (self.proc.returncode, what, self.proc.stderr.read()[-3000:]))
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        fail("timed out waiting for " + what + (": " + repr(DEBUG[-5:]) if DEBUG else ""))

    def main_window(self):
        out = xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid), check=False, env=self.env)
        for w in out.split():
            if xdotool("getwindowname", w, check=False, env=self.env).strip().endswith(TITLE):
                return w
        return None

    def title(self):
        w = self.main_window()
        return xdotool("getwindowname", w, check=False, env=self.env).strip()[: -len(TITLE)] if w else None

    def expect_title(self, name):
        self.wait_for("the title to name " + name, lambda: self.title() == name)

    def geometry(self, window):
        out = xdotool("getwindowgeometry", "--shell", window, env=self.env)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def screen_grey(x, y):
    """The grey level of the screen at (x, y), read back by ImageMagick."""
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "gray:-"],
                         env=ENV, capture_output=True)
    if out.returncode != 0 or len(out.stdout) < 1:
        fail("import could not read the screen: " + out.stderr.decode()[-500:])
    return out.stdout[0]


def picture_middle(viewer, window):
    x, y, w, h = viewer.geometry(window)
    return x + w // 2, y + h // 2


with tempfile.TemporaryDirectory() as tmp:
    folder = os.path.join(tmp, "prints")
    os.makedirs(folder)
    # Large enough to cover the middle of the window whatever its layout.
    for name, level in (("a.pgm", 60), ("b.pgm", 200), ("c.pgm", 130)):
        write_pgm(os.path.join(folder, name), 900, 800, level)
    server, display, read_fd, log = start_xvfb(tmp)
    ENV.update(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(tmp, "data"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_RUNTIME_DIR=tmp, QT_QPA_PLATFORM="xcb",
               LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp"))
    ENV.pop("QT_SCALE_FACTOR", None)
    end = time.monotonic() + 20
    while subprocess.run(["xdotool", "getdisplaygeometry"], env=ENV, capture_output=True).returncode != 0:
        if time.monotonic() > end or server.poll() is not None:
            fail("the X server on %s does not accept clients" % display)
        time.sleep(0.1)
    viewers = []
    try:
        a = os.path.join(folder, "a.pgm")
        v = Viewer(a)
        viewers.append(v)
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

        # The ruler on a 500-ppi print shown at 1:1.
        ruled = os.path.join(tmp, "ruled", "print.png")
        os.makedirs(os.path.dirname(ruled))
        write_png_500ppi(ruled, 900, 800)
        r = Viewer(ruled, {"QUORVEL_TRACE": "1"})
        viewers.append(r)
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
                        DEBUG.append(lines[-1])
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
        big = Viewer(a, {"QT_SCALE_FACTOR": "2"})
        viewers.append(big)
        big.expect_title("a.pgm")
        window = big.wait_for("the main window", big.main_window)
        time.sleep(0.5)
        x, y, w, h = big.geometry(window)
        if x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
            fail("at QT_SCALE_FACTOR=2 the window lies at %d,%d size %dx%d on a %dx%d screen"
                 % (x, y, w, h, SCREEN_W, SCREEN_H))
        big.close()
    finally:
        for viewer in viewers:
            viewer.close()
        server.terminate()
        server.wait()
        os.close(read_fd)
        log.close()
print("examiner_real_input: every step passed")
