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
import subprocess
import sys
import tempfile

from xvfb_session import XvfbSession, fail, write_pgm

VIEWER = sys.argv[1]

with tempfile.TemporaryDirectory() as tmp:
    folder = os.path.join(tmp, "prints")
    os.makedirs(folder)
    for i, name in enumerate(("a.pgm", "b.pgm", "c.pgm")):
        write_pgm(os.path.join(folder, name), 120 + 10 * i, 90, lambda x, y, s=40 * i: (s + x * 3 + y) % 256)

    with XvfbSession(tmp, 1280, 1024) as session:
        viewer = session.viewer(VIEWER, os.path.join(folder, "a.pgm"))
        xdotool = viewer.xdotool
        viewer.expect_title("a.pgm")
        main = viewer.wait_for("the main window", viewer.main_window)
        # No window manager runs: focus is given, as a click would.
        xdotool("windowfocus", "--sync", main)

        for key, name in (("Right", "b.pgm"), ("Right", "c.pgm"), ("Right", "a.pgm"),  # wraps around
                          ("Left", "c.pgm"), ("Home", "a.pgm"), ("End", "c.pgm"),
                          ("Page_Up", "b.pgm"), ("Page_Down", "c.pgm")):
            xdotool("key", key)
            viewer.expect_title(name)

        # The wheel over the picture steps too: down is the next file.
        xdotool("mousemove", "--window", main, "300", "300")
        xdotool("click", "5")
        viewer.expect_title("a.pgm")
        xdotool("click", "4")
        viewer.expect_title("c.pgm")

        # F1: the help box, a window of its own; Return closes it and keys
        # reach the main window again.
        before = len(viewer.visible_windows())
        xdotool("windowfocus", "--sync", main)
        xdotool("key", "F1")
        viewer.wait_for("the help box", lambda: len(viewer.visible_windows()) > before)
        xdotool("key", "Return")
        viewer.wait_for("the help box to close", lambda: len(viewer.visible_windows()) == before)
        xdotool("windowfocus", "--sync", main)
        xdotool("key", "Right")
        viewer.expect_title("a.pgm")

        xdotool("key", "Escape")
        try:
            status = viewer.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Esc did not close the viewer")
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, viewer.proc.stderr.read()[-2000:]))
print("viewer_real_input: every step passed")
