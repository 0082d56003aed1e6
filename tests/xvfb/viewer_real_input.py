#!/usr/bin/env python3
"""The viewer driven by real X input events, as a user drives it.

Offscreen tests call the window's handlers directly; key routing through
focus, the wheel and the window's own key handling only show on a display.
This starts Xvfb, opens a folder of three pictures in the viewer and uses
xdotool: Right/Left/End/Home and the wheel step through the folder (the window
title names the file shown), F1 brings up the help box and Return closes it,
Esc closes the window.

usage: viewer_real_input.py VIEWER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

VIEWER = sys.argv[1]
TITLE = " - Brantel Quorvel"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


for tool in ("Xvfb", "xdotool"):
    if shutil.which(tool) is None:
        fail(tool + " is not installed (apt-get install xvfb xdotool)")


def write_pgm(path, width, height, shade):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(bytes((shade + x * 3 + y) % 256 for y in range(height) for x in range(width)))


def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], env=ENV, capture_output=True, text=True)
    if check and r.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def visible_windows():
    out = xdotool("search", "--onlyvisible", "--pid", str(viewer.pid), check=False)
    return [w for w in out.split() if w]


def window_names():
    return [xdotool("getwindowname", w, check=False).strip() for w in visible_windows()]


def wait_for(what, predicate, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if viewer.poll() is not None:
            fail("the viewer ended (status %d) while waiting for %s: %s" %
                 (viewer.returncode, what, viewer.stderr.read()[-3000:]))
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for %s; windows: %s" % (what, window_names()))


def main_window_title():
    names = [n for n in window_names() if n.endswith(TITLE)]
    return names[0][: -len(TITLE)] if names else None


def expect_title(name):
    wait_for("the title to name " + name, lambda: main_window_title() == name)


with tempfile.TemporaryDirectory() as tmp:
    folder = os.path.join(tmp, "prints")
    os.makedirs(folder)
    for i, name in enumerate(("a.pgm", "b.pgm", "c.pgm")):
        write_pgm(os.path.join(folder, name), 120 + 10 * i, 90, 40 * i)

    # -displayfd hands back a free display number once the server is ready.
    xvfb_log = open(os.path.join(tmp, "xvfb.log"), "w")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=xvfb_log)
    os.close(write_fd)
    # The number and its newline may come in separate writes; the pipe stays
    # open (a closed one kills the server when it writes the newline).
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 64)
        if not chunk:
            break
        number += chunk
    display = number.decode().strip()
    if not display:
        fail("Xvfb did not start")
    ENV = dict(os.environ, DISPLAY=":" + display, XDG_DATA_HOME=os.path.join(tmp, "data"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_RUNTIME_DIR=tmp, QT_QPA_PLATFORM="xcb",
               LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp"))
    # Under load the server can take a moment to accept clients after naming its display.
    end = time.monotonic() + 20
    while subprocess.run(["xdotool", "getdisplaygeometry"], env=ENV, capture_output=True).returncode != 0:
        if time.monotonic() > end or xvfb.poll() is not None:
            with open(os.path.join(tmp, "xvfb.log")) as log:
                fail("the X server on :%s does not accept clients: %s" % (display, log.read()[-2000:]))
        time.sleep(0.1)
    viewer = subprocess.Popen([VIEWER, os.path.join(folder, "a.pgm")], env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        expect_title("a.pgm")
        main = wait_for("the main window", lambda: next(
            (w for w in visible_windows() if xdotool("getwindowname", w, check=False).strip().endswith(TITLE)), None))
        # No window manager runs: focus is given, as a click would.
        xdotool("windowfocus", "--sync", main)

        for key, name in (("Right", "b.pgm"), ("Right", "c.pgm"), ("Right", "a.pgm"),  # wraps around
                          ("Left", "c.pgm"), ("Home", "a.pgm"), ("End", "c.pgm"),
                          ("Page_Up", "b.pgm"), ("Page_Down", "c.pgm")):
            xdotool("key", key)
            expect_title(name)

        # The wheel over the picture steps too: down is the next file.
        xdotool("mousemove", "--window", main, "300", "300")
        xdotool("click", "5")
        expect_title("a.pgm")
        xdotool("click", "4")
        expect_title("c.pgm")

        # F1: the help box, a window of its own; Return closes it and keys
        # reach the main window again.
        before = len(visible_windows())
        xdotool("windowfocus", "--sync", main)
        xdotool("key", "F1")
        wait_for("the help box", lambda: len(visible_windows()) > before)
        xdotool("key", "Return")
        wait_for("the help box to close", lambda: len(visible_windows()) == before)
        xdotool("windowfocus", "--sync", main)
        xdotool("key", "Right")
        expect_title("a.pgm")

        xdotool("key", "Escape")
        try:
            status = viewer.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Esc did not close the viewer")
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, viewer.stderr.read()[-2000:]))
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        xvfb.terminate()
        xvfb.wait()
        os.close(read_fd)
        xvfb_log.close()
print("viewer_real_input: every step passed")
