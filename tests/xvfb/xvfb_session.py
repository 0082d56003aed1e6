"""What the real-input checks share: an Xvfb server of their own, the viewer
started on it with private settings folders, xdotool, and the screen read
back with ImageMagick's `import`.

    with XvfbSession(tmp, tools=("import",)) as x:
        v = x.viewer(VIEWER, path)
        v.expect_title("a.pgm")
"""
import os
import shutil
import subprocess
import sys
import time

TITLE = " - Brantel Quorvel"
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def write_pgm(path, width, height, pixel):
    """A binary PGM whose grey at (x, y) is pixel(x, y)."""
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(bytes(pixel(x, y) for y in range(height) for x in range(width)))


class XvfbSession:
    def __init__(self, tmp, width=1280, height=1024, tools=()):
        for tool in ("Xvfb", "xdotool", *tools):
            if shutil.which(tool) is None:
                fail(tool + " is not installed (apt-get install xvfb xdotool imagemagick)")
        self.tmp = tmp
        self.size = (width, height)
        self.viewers = []
        self.env = {}

    def __enter__(self):
        self.log = open(os.path.join(self.tmp, "xvfb.log"), "w")
        # A display number of our own, away from the low numbers, so checks
        # running at once do not race for the same free one. A number in use
        # makes the server exit; the next is tried. -noreset: when a viewer
        # closes as the last client, the server would otherwise reset and
        # refuse the next viewer for a moment.
        number = b""
        for attempt in range(40):
            wanted = 100 + (os.getpid() * 13 + attempt * 7) % 800
            # -displayfd hands back the number once the server is ready.
            self.read_fd, write_fd = os.pipe()
            self.server = subprocess.Popen(["Xvfb", ":%d" % wanted, "-displayfd", str(write_fd), "-screen", "0",
                                            "%dx%dx24" % self.size, "-nolisten", "tcp", "-noreset"],
                                           pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.log)
            os.close(write_fd)
            # The number and its newline may come in separate writes; the pipe
            # stays open (a closed one kills the server when it writes the newline).
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(self.read_fd, 64)
                if not chunk:
                    break
                number += chunk
            if number.strip():
                break
            self.server.wait()
            os.close(self.read_fd)
        if not number.strip():
            self.log.close()
            fail("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"), XDG_RUNTIME_DIR=self.tmp,
                        QT_QPA_PLATFORM="xcb", LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS)
        self.env.pop("QT_SCALE_FACTOR", None)
        # Under load the server can take a moment to accept clients after naming its display.
        end = time.monotonic() + 20
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > end or self.server.poll() is not None:
                self._stop_server()
                fail("the X server on %s does not accept clients" % self.display)
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        for viewer in self.viewers:
            viewer.close()
        self._stop_server()
        return False

    def _stop_server(self):
        self.server.terminate()
        self.server.wait()
        os.close(self.read_fd)
        self.log.close()

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("xdotool %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def viewer(self, program, path, extra_env=None):
        v = Viewer(self, program, path, extra_env)
        self.viewers.append(v)
        return v

    def screen_grey(self, x, y):
        """The grey level of the screen at (x, y)."""
        out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "gray:-"],
                             env=self.env, capture_output=True)
        if out.returncode != 0 or len(out.stdout) < 1:
            fail("import could not read the screen: " + out.stderr.decode()[-500:])
        return out.stdout[0]

    def screen_row(self, x, y, width):
        """The grey levels of `width` screen pixels from (x, y) rightwards."""
        out = subprocess.run(["import", "-window", "root", "-crop", "%dx1+%d+%d" % (width, x, y), "-depth", "8",
                              "gray:-"], env=self.env, capture_output=True)
        if out.returncode != 0 or len(out.stdout) < width:
            fail("import could not read the screen: " + out.stderr.decode()[-500:])
        return out.stdout[:width]


class Viewer:
    def __init__(self, session, program, path, extra_env=None):
        self.session = session
        self.env = dict(session.env, **(extra_env or {}))
        self.proc = subprocess.Popen([program, path], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        self.debug = []

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("xdotool %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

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
        fail("timed out waiting for %s; windows: %s%s" % (what, self.window_names(),
                                                          ": " + repr(self.debug[-5:]) if self.debug else ""))

    def visible_windows(self):
        out = self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid), check=False)
        return [w for w in out.split() if w]

    def window_names(self):
        return [self.xdotool("getwindowname", w, check=False).strip() for w in self.visible_windows()]

    def main_window(self):
        for w in self.visible_windows():
            if self.xdotool("getwindowname", w, check=False).strip().endswith(TITLE):
                return w
        return None

    def title(self):
        names = [n for n in self.window_names() if n.endswith(TITLE)]
        return names[0][: -len(TITLE)] if names else None

    def expect_title(self, name):
        self.wait_for("the title to name " + name, lambda: self.title() == name)

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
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
