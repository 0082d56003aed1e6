#!/usr/bin/env python3
"""Runs `quorvel-convert info` (`extract --to pgm` for a transaction) on
every crafted input of a folder (see make_inputs.py) and reports, per input,
the CPU time, the peak memory and the result. Fails when an input takes more
CPU time or memory than the budget (CPU time, not wall time, so a busy machine
does not change the verdict; a run still going after 15 times the budget of
wall time is killed as a hang), ends by a signal or an abort, or fails with anything but exactly one
line on standard error.

Usage: run_inputs.py CONVERTER FOLDER [--seconds 2] [--mib 512]
                     [--converter-arg=ARG]... [--quiet]
                     [--thumbnail | --pixbuf-thumbnailer] [--only-ext .wsq]

--thumbnail runs `CONVERTER thumbnail INPUT OUT.png` instead of info;
--pixbuf-thumbnailer runs `gdk-pixbuf-thumbnailer -s 256 INPUT OUT.png` (the
environment says which loaders and MIME database it uses; CONVERTER is not
run, and its messages are its own, so their count is not checked)."""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run_one(cmd, hard_seconds):
    """(CPU seconds, peak MiB, status, stderr lines); status is the exit code or -signal."""
    with tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        status = None
        while status is None:
            pid, raw, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                status = raw
                break
            if time.monotonic() - start > hard_seconds:
                proc.send_signal(signal.SIGKILL)
            time.sleep(0.005)
        seconds = usage.ru_utime + usage.ru_stime
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        lines = err.read().decode("utf-8", "replace").splitlines()
    return seconds, usage.ru_maxrss / 1024.0, proc.returncode, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("converter")
    ap.add_argument("folder")
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--mib", type=float, default=512.0)
    ap.add_argument("--converter-arg", action="append", default=[])
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--thumbnail", action="store_true")
    ap.add_argument("--pixbuf-thumbnailer", action="store_true")
    ap.add_argument("--only-ext", default="")
    args = ap.parse_args()

    names = sorted(n for n in os.listdir(args.folder)
                   if not n.endswith(".txt") and n.lower().endswith(args.only_ext))
    out_dir = tempfile.mkdtemp()
    out_png = os.path.join(out_dir, "out.png")
    if not names:
        sys.exit("no inputs in " + args.folder)
    breaches = []
    worst_time = worst_mem = (0.0, "")
    failed = 0
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    os.environ.update(env)
    for name in names:
        path = os.path.join(args.folder, name)
        extract_dir = None
        if args.pixbuf_thumbnailer:
            cmd = ["gdk-pixbuf-thumbnailer", "-s", "256", path, out_png]
        elif args.thumbnail:
            cmd = [args.converter, "thumbnail", path, out_png] + args.converter_arg
        elif name.endswith(".an2"):
            # A transaction's images are decoded only when extracted.
            extract_dir = tempfile.mkdtemp()
            cmd = [args.converter, "extract", path, extract_dir, "--to", "pgm"] + args.converter_arg
        else:
            cmd = [args.converter, "info", path] + args.converter_arg
        seconds, mib, status, lines = run_one(cmd, max(30.0, 15 * args.seconds))
        if extract_dir:
            shutil.rmtree(extract_dir, ignore_errors=True)
        problems = []
        if status < 0:
            problems.append(f"killed by signal {-status}")
        elif status not in (0, 1) and not (args.pixbuf_thumbnailer and status > 0):
            problems.append(f"exit status {status}")
        if seconds > args.seconds:
            problems.append(f"{seconds:.2f} s")
        if mib > args.mib:
            problems.append(f"{mib:.0f} MiB")
        if status != 0 and args.pixbuf_thumbnailer:
            failed += 1
        elif status == 1:
            failed += 1
            if len(lines) != 1:
                problems.append(f"{len(lines)} lines on standard error")
        worst_time = max(worst_time, (seconds, name))
        worst_mem = max(worst_mem, (mib, name))
        outcome = "ok" if status == 0 else (lines[-1] if lines else f"status {status}")
        if problems or not args.quiet:
            print(f"{seconds:6.2f} s {mib:7.1f} MiB  {name}: {outcome}")
        if problems:
            breaches.append(f"{name}: " + ", ".join(problems))
            for line in lines[:6]:
                print("        " + line)
    shutil.rmtree(out_dir)
    print(f"{len(names)} inputs, {failed} refused; slowest {worst_time[0]:.2f} s ({worst_time[1]}), "
          f"largest {worst_mem[0]:.0f} MiB ({worst_mem[1]}); budget {args.seconds} s, {args.mib:.0f} MiB")
    if breaches:
        print(f"{len(breaches)} breaches:")
        for b in breaches:
            print("  " + b)
        sys.exit(1)


if __name__ == "__main__":
    main()
