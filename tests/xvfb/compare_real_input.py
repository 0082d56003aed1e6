#!/usr/bin/env python3
"""Side by side, driven by real X input (xdotool) under Xvfb.

K opens the second pane (the file typed into the open dialog). Both prints
carry a dark vertical stripe, of a grey of their own, so one screen row read
back with ImageMagick's `import` says where each pane's picture lies.
- Linked: a drag on the first pane moves both stripes by the drag.
- Shift+K unlinks: the same drag moves only the first pane's stripe.
- Tab gives the keys to the second pane: I inverts that pane only.

usage: compare_real_input.py VIEWER
"""
import os
import sys
import tempfile

from xvfb_session import XvfbSession, fail, write_pgm

VIEWER = sys.argv[1]
FIRST, SECOND, GROUND = 30, 10, 200  # the stripes' greys and the prints' ground


def stripe_print(path, stripe):
    write_pgm(path, 600, 900, lambda x, y: stripe if 300 <= x < 306 else GROUND)


with tempfile.TemporaryDirectory() as tmp:
    first, second = os.path.join(tmp, "one", "first.pgm"), os.path.join(tmp, "two", "second.pgm")
    for path, stripe in ((first, FIRST), (second, SECOND)):
        os.makedirs(os.path.dirname(path))
        stripe_print(path, stripe)
    with XvfbSession(tmp, 1280, 1000, tools=("import",)) as session:
        xdotool = session.xdotool
        v = session.viewer(VIEWER, first)
        v.expect_title("first.pgm")
        main = v.wait_for("the main window", v.main_window)
        xdotool("windowfocus", "--sync", main)
        wx, wy, ww, wh = v.geometry(main)
        row_y = wy + wh // 2

        def stripes():
            """Screen x of the first pane's stripe and of the second's (None when not seen)."""
            row = session.screen_row(wx, row_y, ww)
            at = lambda grey: next((wx + i for i, g in enumerate(row) if g == grey), None)
            return at(FIRST), at(SECOND)

        # K: the open dialog asks for the second print.
        before = len(v.visible_windows())
        xdotool("key", "k")
        v.wait_for("the open dialog", lambda: len(v.visible_windows()) > before)
        dialog = next(w for w in v.visible_windows() if w != main)
        xdotool("windowfocus", "--sync", dialog)
        xdotool("type", "--delay", "20", second)
        xdotool("key", "Return")
        v.wait_for("the dialog to close", lambda: len(v.visible_windows()) == before)
        xdotool("windowfocus", "--sync", main)
        one, two = v.wait_for("both stripes on the screen", lambda: (lambda s: s if None not in s else None)(stripes()))
        if not one < wx + ww // 2 <= two:
            fail("the panes' stripes at %d and %d: not the first in the left half, the second in the right" % (one, two))

        def drag(dx):
            # Grab the first pane's picture beside its stripe, move in steps, let go.
            x = one + 40
            xdotool("mousemove", str(x), str(row_y))
            xdotool("mousedown", "1")
            for step in (1, 2, 3):
                xdotool("mousemove", str(x + dx * step // 3), str(row_y))
            xdotool("mouseup", "1")

        # Linked: both pictures follow the drag.
        drag(-45)
        moved = v.wait_for("both stripes 45 pixels to the left",
                           lambda: (lambda s: s if s == (one - 45, two - 45) else None)(stripes()))
        one, two = moved

        # Unlinked: only the dragged pane moves.
        xdotool("key", "shift+k")
        drag(30)
        one, two = v.wait_for("only the first stripe 30 pixels to the right",
                              lambda: (lambda s: s if s == (one + 30, two) else None)(stripes()))

        # Tab: the keys go to the second pane; I inverts it and not the first.
        xdotool("key", "Tab")
        xdotool("key", "i")
        v.wait_for("the second pane inverted", lambda: stripes() == (one, None) and
                   session.screen_grey(two, row_y) == 255 - SECOND)
print("compare_real_input: every step passed")
