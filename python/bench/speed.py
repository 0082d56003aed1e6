#!/usr/bin/python3
"""Speed of the Python module against quorvel-convert, per file, and the
scaling of imread over threads. Not a test: prints a table for the README.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/speed.py build/quorvel-convert [FIXTURES]

FIXTURES defaults to ../shared/fixtures (the synthetic prints). The best of
RUNS (default 9) runs, wall and CPU time: on a machine shared with other
work the best run is the one least disturbed by it (the load average is
printed too).
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

import quorvel

RUNS = int(os.environ.get("RUNS", "9"))
IMAGES = os.environ.get("IMAGES", "fp_545x622 fp_800x750 fp_1600x1500").split()


def best_time(call, runs=RUNS):
    walls, cpus = [], []
    for _ in range(runs):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
    return min(walls), min(cpus)


def process_time(command, runs=RUNS):
    """Wall and CPU (user + system of the child) of one process per run."""
    walls, cpus = [], []
    for _ in range(runs):
        before = os.times()
        wall = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        walls.append(time.perf_counter() - wall)
        after = os.times()
        cpus.append(after.children_user - before.children_user + after.children_system - before.children_system)
    return min(walls), min(cpus)


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def main():
    converter = sys.argv[1]
    fixtures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared",
                                                                  "fixtures")
    print(f"load average before: {os.getloadavg()[0]:.1f}, {os.cpu_count()} cores, {RUNS} runs")
    with tempfile.TemporaryDirectory() as folder:
        print("\n| image | job | quorvel (in process) | quorvel-convert (a process per file) | ratio |")
        print("|---|---|---|---|---|")
        streams = {}
        for name in IMAGES:
            pgm = os.path.join(fixtures, name + ".pgm")
            wsq = os.path.join(folder, name + ".wsq")
            subprocess.run([converter, "convert", pgm, wsq], check=True, stdout=subprocess.DEVNULL)
            streams[name] = wsq
            grey = quorvel.imread(pgm)
            jobs = [
                ("decode (imread of .wsq / convert to .pgm)", lambda: quorvel.imread(wsq),
                 [converter, "convert", wsq, os.path.join(folder, "out.pgm")]),
                ("encode (imwrite of .wsq / convert from .pgm)", lambda: quorvel.imwrite(os.path.join(folder, "o.wsq"), grey),
                 [converter, "convert", pgm, os.path.join(folder, "out.wsq")]),
            ]
            for job, call, command in jobs:
                call()
                inside = best_time(call)
                outside = process_time(command)
                print(f"| {name} | {job} | {ms(inside[0])} ({ms(inside[1])} CPU) | {ms(outside[0])} "
                      f"({ms(outside[1])} CPU) | {outside[0] / inside[0]:.1f}x |")

        # Threads: a list of prints decoded by a pool of 1 and of 2 threads.
        files = [streams[n] for n in IMAGES[:2]] * 20
        print(f"\nimread of {len(files)} WSQ prints ({', '.join(IMAGES[:2])}), thread pool:")
        print("\n| threads | wall | CPU | prints/s | speed-up |")
        print("|---|---|---|---|---|")
        base = None
        for threads in (1, 2):
            with concurrent.futures.ThreadPoolExecutor(threads) as pool:
                list(pool.map(quorvel.imread, files))
                wall, cpu = best_time(lambda: list(pool.map(quorvel.imread, files)), runs=max(3, RUNS // 2))
            base = base or wall
            print(f"| {threads} | {wall:.3f} s | {cpu:.3f} s | {len(files) / wall:.0f} | {base / wall:.2f} |")
    print(f"\nload average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
