#!/usr/bin/python3
"""Batch soak: `quorvel-convert batch` over many small files, killed with
SIGKILL part-way and run again, then whole runs of 1,000 and of all files for
their peak memory. Checks that after the kill every output present is whole
(a WSQ stream from SOI to EOI that the converter decodes to the input's
size), none is empty, the second run converts exactly the files the first
did not finish and skips the rest, and peak memory at the full count stays
within 10 % of that at 1,000. Prints the figures as a Markdown table.

  bench/soak_batch.py [path/to/quorvel-convert] [--files 10000] [--jobs 2]

Not a test (it takes minutes); the figures go into the README."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "tests", "data", "fp_small.pgm")  # 160 x 150


def read_pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    return fields[0], fields[1], data[pos + 1:]


def make_inputs(folder, count):
    """`count` 64 x 48 crops at shifted origins, 100 per subfolder."""
    w, h, px = read_pgm(SOURCE)
    cw, ch = 64, 48
    for i in range(count):
        x0, y0 = (i * 7) % (w - cw), (i * 13) % (h - ch)
        crop = bytes(px[(y0 + y) * w + x0 + x] for y in range(ch) for x in range(cw))
        sub = os.path.join(folder, "d%03d" % (i // 100))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%05d.pgm" % i), "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (cw, ch) + crop)


def run_measured(cmd):
    """(exit status, peak RSS MiB, seconds, stdout) through wait4."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
        out.seek(0)
        return os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024.0, seconds, out.read().decode()


def outputs(folder):
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            found.append(os.path.join(root, name))
    return found


def whole_wsq(path):
    data = open(path, "rb").read()
    return len(data) > 4 and data[:2] == b"\xff\xa0" and data[-2:] == b"\xff\xa1"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("converter", nargs="?", default="build/quorvel-convert")
    ap.add_argument("--files", type=int, default=10000)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    conv = os.path.abspath(args.converter)
    work = tempfile.mkdtemp(prefix="quorvel-soak-")
    problems = []
    try:
        src = os.path.join(work, "in")
        make_inputs(src, args.files)
        base = [conv, "batch", src]
        opts = ["--to", "wsq", "-r", "-j", str(args.jobs), "--bitrate", "0.75"]

        # 1. Killed part-way: SIGKILL once about half the outputs exist.
        out = os.path.join(work, "out")
        proc = subprocess.Popen(base + [out] + opts + ["--quiet"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        start = time.monotonic()
        while proc.poll() is None:
            time.sleep(0.05)
            done = sum(len(f) for _, _, f in os.walk(out)) if os.path.isdir(out) else 0
            if done >= args.files // 2:
                proc.send_signal(signal.SIGKILL)
                break
        proc.wait()
        killed_after = time.monotonic() - start
        if proc.returncode != -signal.SIGKILL:
            problems.append("the first run ended before it was killed (status %d)" % proc.returncode)
        present = outputs(out)
        hidden = [p for p in present if os.path.basename(p).startswith(".")]
        visible = [p for p in present if p not in hidden]
        empty = [p for p in visible if os.path.getsize(p) == 0]
        cut = [p for p in visible if not whole_wsq(p)]
        if empty:
            problems.append("%d empty outputs after the kill" % len(empty))
        if cut:
            problems.append("%d partial outputs after the kill, e.g. %s" % (len(cut), cut[0]))
        # A sample of the whole-looking outputs must decode to the input's size.
        for p in random.Random(1).sample(visible, min(50, len(visible))):
            r = subprocess.run([conv, "info", p], capture_output=True, text=True)
            if r.returncode != 0 or "width 64, height 48" not in r.stdout:
                problems.append("output does not decode: %s: %s" % (p, r.stderr.strip()))

        # 2. Run again: exactly the rest is converted, the rest skipped.
        report = os.path.join(work, "rerun.csv")
        status, mib_rerun, secs_rerun, text = run_measured(base + [out] + opts + ["--report", report])
        rows = open(report).read().splitlines()[1:]
        converted = sum(1 for r in rows if ",converted," in r)
        skipped = sum(1 for r in rows if ",skipped," in r)
        if status != 0:
            problems.append("the second run exited %d" % status)
        if converted != args.files - len(visible) or skipped != len(visible):
            problems.append("the second run converted %d and skipped %d; %d were whole before it" %
                            (converted, skipped, len(visible)))
        final = outputs(out)
        leftovers = [p for p in final if os.path.basename(p).startswith(".")]
        if len([p for p in final if p not in leftovers]) != args.files:
            problems.append("%d outputs after the second run" % len(final))
        if leftovers:
            problems.append("%d temporary files left after the second run, e.g. %s" %
                            (len(leftovers), leftovers[0]))

        # 3. Peak memory: 1,000 files against all of them, fresh outputs.
        listing = os.path.join(work, "first1000.txt")
        with open(listing, "w") as f:
            for i in range(1000):
                f.write(os.path.join(src, "d%03d" % (i // 100), "f%05d.pgm" % i) + "\n")
        _, mib_1k, secs_1k, _ = run_measured(base + [os.path.join(work, "o1k")] + opts +
                                             ["--files-from", listing, "--quiet"])
        _, mib_all, secs_all, _ = run_measured(base + [os.path.join(work, "oall")] + opts + ["--quiet"])
        growth = (mib_all - mib_1k) / mib_1k * 100.0
        if growth > 10.0:
            problems.append("peak memory grew %.1f %% from 1,000 to %d files" % (growth, args.files))

        print("| step | files | seconds | peak MiB | result |")
        print("|---|---|---|---|---|")
        print("| killed (SIGKILL) | %d whole outputs, %d temporary | %.1f | | %d empty, %d partial |" %
              (len(visible), len(hidden), killed_after, len(empty), len(cut)))
        print("| run again | %d converted, %d skipped | %.1f | %.1f | %d temporary left |" %
              (converted, skipped, secs_rerun, mib_rerun, len(leftovers)))
        print("| fresh, 1,000 files | 1000 | %.1f | %.1f | |" % (secs_1k, mib_1k))
        print("| fresh, %d files | %d | %.1f | %.1f | %+.1f %% peak memory |" %
              (args.files, args.files, secs_all, mib_all, growth))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("PROBLEM: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
