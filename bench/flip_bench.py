#!/usr/bin/env python3
"""Flip and cold-open times of the viewer, as a user meets them.

Real key events under Xvfb (xdotool) on a folder of 4000 x 2500 WSQ scans made
from ../shared/fixtures/fp_4000x2500.pgm. The viewer, started with
QUORVEL_TRACE=1, writes one line "shown NANOSECONDS PATH" on standard
error when a picture has been painted for the first time (CLOCK_MONOTONIC,
the clock Python's time.monotonic_ns reads), so a time runs from just before
the key is sent (or the process is started) to the end of that paint.

Figures, medians of several runs:
  converter  whole-process `quorvel-convert convert scan.wsq out.pgm`
  cold open  process start to the first picture painted
  flip       Right to a neighbour decoded ahead (after 3 s idle)
  burst      ten Right presses 40 ms apart: pictures painted, time to the last
  memory     resident size with the picture and two neighbours held, less the
             resident size of the same viewer showing a 16 x 16 picture

Never run as a test: timings depend on the machine and its load.

usage: flip_bench.py BUILD_DIR [RUNS]
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
VIEWER = os.path.join(BUILD, "app", "quorvel")
CONVERT = os.path.join(BUILD, "quorvel-convert")
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "shared", "fixtures", "fp_4000x2500.pgm")
SCANS = 20


def ms(ns):
    return ns / 1e6


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    return xvfb, ":" + number.decode().strip()


class Viewer:
    def __init__(self, env, path):
        self.t0 = time.monotonic_ns()
        self.proc = subprocess.Popen([VIEWER, path], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.buf = b""
        self.env = env

    def shown(self, timeout=30.0):
        """The next 'shown' line: (ns, path)."""
        end = time.monotonic() + timeout
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                parts = line.decode(errors="replace").split(" ", 2)
                if len(parts) == 3 and parts[0] == "shown":
                    return int(parts[1]), parts[2]
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stderr], [], [], left)
            if ready:
                chunk = os.read(self.proc.stderr.fileno(), 65536)
                if not chunk:
                    return None
                self.buf += chunk

    def drain(self, seconds):
        """Every 'shown' line within `seconds`."""
        out = []
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return out
            got = self.shown(left)
            if got is None:
                return out
            out.append(got)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.env, check=True)

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit(tool + " is missing")
    if not os.path.exists(FIXTURE):
        sys.exit("no " + FIXTURE)
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "scans")
            os.makedirs(folder)
            for i in range(SCANS):
                subprocess.run([CONVERT, "convert", FIXTURE, os.path.join(folder, "scan%02d.wsq" % (i + 1)),
                                "--comment", "scan %d" % (i + 1)], check=True, stdout=subprocess.DEVNULL)
            first = os.path.join(folder, "scan01.wsq")
            tiny = os.path.join(tmp, "tiny.pgm")
            with open(tiny, "wb") as f:
                f.write(b"P5\n16 16\n255\n" + bytes(range(256)))
            env = dict(os.environ, DISPLAY=display, QUORVEL_TRACE="1",
                       XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"))
            env.pop("QT_QPA_PLATFORM", None)

            convert = []
            for _ in range(RUNS):
                t = time.monotonic_ns()
                subprocess.run([CONVERT, "convert", first, os.path.join(tmp, "out.pgm")], check=True,
                               stdout=subprocess.DEVNULL)
                convert.append(time.monotonic_ns() - t)

            cold, flips, bursts, burst_shown, rss = [], [], [], [], []
            for run in range(RUNS):
                v = Viewer(env, first)
                got = v.shown()
                if got is None:
                    sys.exit("the viewer showed nothing: " + v.proc.stderr.read().decode()[-2000:])
                cold.append(got[0] - v.t0)
                win = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(v.proc.pid)],
                                     env=env, capture_output=True, text=True).stdout.split()[0]
                subprocess.run(["xdotool", "windowactivate", "--sync", win], env=env, capture_output=True)
                for _ in range(3):
                    time.sleep(3.0)
                    t = time.monotonic_ns()
                    v.key("Right")
                    got = v.shown()
                    flips.append(got[0] - t)
                time.sleep(3.0)
                rss.append(v.rss_kib())
                t = time.monotonic_ns()
                for _ in range(10):
                    v.key("Right")
                    time.sleep(0.04)
                painted = v.drain(4.0)
                burst_shown.append(len(painted))
                if painted:
                    bursts.append(painted[-1][0] - t)
                v.close()
            base = Viewer(env, tiny)
            base.shown()
            time.sleep(1.0)
            base_rss = base.rss_kib()
            base.close()
    finally:
        xvfb.terminate()
        xvfb.wait()

    conv = statistics.median(convert)
    image_mib = 4000 * 2500 / 2**20
    print("| measure | median | goal |")
    print("|---|---|---|")
    print("| converter, whole process (decode 4000 x 2500 WSQ) | %.0f ms | |" % ms(conv))
    print("| cold open to first picture | %.0f ms (%.2f x converter) | <= 1.3 x converter (%.0f ms) |"
          % (ms(statistics.median(cold)), statistics.median(cold) / conv, 1.3 * ms(conv)))
    print("| flip to a neighbour decoded ahead | %.0f ms (%d flips, max %.0f ms) | <= 50 ms |"
          % (ms(statistics.median(flips)), len(flips), ms(max(flips))))
    print("| ten presses 40 ms apart: pictures painted | %s | only the one reached need be |"
          % ", ".join(str(n) for n in burst_shown))
    if bursts:
        print("| ten presses: to the last picture painted | %.0f ms | |" % ms(statistics.median(bursts)))
    print("| resident memory over a 16 x 16 picture | %.0f MiB (image %.1f MiB, %.1f x) | <= 4 x image |"
          % ((statistics.median(rss) - base_rss) / 1024, image_mib, (statistics.median(rss) - base_rss) / 1024 / image_mib))


if __name__ == "__main__":
    main()
