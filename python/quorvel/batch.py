"""Folder-tree conversion on Dask (distributed), with quorvel-convert batch's
plan: the same files in the same order (a folder's files in name order
before its subfolders, extensions in the converter's order), the same
conflict rules (an input is never overwritten; of two inputs with one
output the one whose path sorts first is converted), existing outputs
skipped unless overwrite=True, every output written to a temporary file and
renamed into place, and the same CSV report.

Each file is one task. A worker that dies mid-run (killed, out of memory,
its machine gone) costs no file: Dask runs its tasks again elsewhere, and a
task only ever renames a whole file into place. For that, whether an output
exists is decided when the run is planned, and the tasks write their file
even when it exists by then (a task run twice writes the same bytes twice).

    from distributed import Client
    from quorvel.batch import convert_tree
    results = convert_tree("scans", "scans_png", to="png", recursive=True,
                           client=Client("tcp://scheduler:8786"), report="report.csv")

    python3 -m quorvel.batch scans scans_png --to png -r --scheduler tcp://scheduler:8786

Workers need the quorvel package on their Python path, as the client does.
"""

import argparse
import collections
import os
import sys
import tempfile
import time
import uuid

from . import _quorvel

FileResult = collections.namedtuple("FileResult", "path status reason input_bytes output_bytes milliseconds")
FileResult.__doc__ = "One line of the report: status is converted, skipped or failed; byte counts None when unknown."


def _convert_file(input_path, output_path, kind, bitrate, ppi, comment):
    """One task: converts one file on a worker (the output written even when
    it exists: the plan decided that)."""
    return _quorvel._batch_convert(input_path, output_path, None, "", kind, bitrate, ppi, comment, True)


def _result(path, row):
    status, reason, input_bytes, output_bytes, milliseconds = row
    return FileResult(path, status, reason, input_bytes if input_bytes >= 0 else None,
                      output_bytes if output_bytes >= 0 else None, milliseconds)


def _csv_field(text):
    if not any(c in text for c in ',"\n\r'):
        return text
    return '"' + text.replace('"', '""') + '"'


def write_report(path, results):
    """The CSV report of quorvel-convert batch --report, written atomically."""
    lines = ["path,status,reason,input_bytes,output_bytes,milliseconds\n"]
    for r in results:
        count = lambda n: "" if n is None else str(n)  # noqa: E731
        lines.append(f"{_csv_field(r.path)},{r.status},{_csv_field(r.reason)},{count(r.input_bytes)},"
                     f"{count(r.output_bytes)},{r.milliseconds}\n")
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".part", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.writelines(lines)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def _client_or_local(client):
    """The given client, else the current default one, else a LocalCluster of
    this machine's cores (one single-threaded worker process each), closed
    after the run."""
    if client is not None:
        return client, None
    import distributed

    try:
        return distributed.default_client(), None
    except ValueError:
        cluster = distributed.LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        return distributed.Client(cluster), cluster


def convert_tree(input, output, to="png", client=None, *, from_=None, recursive=False, files=None,
                 overwrite=False, bitrate=0.75, ppi=500, comment=None, report=None):
    """Converts the files of `input` (with recursive=True its whole tree) to
    format `to` under `output`, one Dask task per file, as
    `quorvel-convert batch INPUT OUTPUT --to TO` does.

    from_: input extensions, "wsq,png" or a list (default: every format but
    bin); files: the paths to convert instead of the walk (--files-from);
    bitrate, ppi, comment: WSQ output; report: a CSV file to write. Returns
    one FileResult per planned file, in the report's order. Raises OSError
    when the input folder is missing or the output folder cannot be made,
    ValueError for an unknown format.
    """
    if not os.path.isdir(input):
        raise FileNotFoundError(2, "input folder does not exist", os.fspath(input))
    os.makedirs(output, exist_ok=True)
    if isinstance(from_, (list, tuple)):
        from_ = ",".join(from_)
    kind, plan = _quorvel._batch_plan(input, output, to, from_, recursive,
                                      None if files is None else [os.fspath(f) for f in files])
    results = [None] * len(plan)
    tasks = []
    for i, (source, target, decided, reason) in enumerate(plan):
        if decided is not None or (not overwrite and os.path.exists(target)):
            # Decided by the plan, or an existing output: no work, the same line as the converter's.
            row = _quorvel._batch_convert(source, target, decided, reason, kind, bitrate, ppi, comment, overwrite)
            results[i] = _result(source, row)
        else:
            tasks.append((i, source, target))
    if tasks:
        client, cluster = _client_or_local(client)
        try:
            run = uuid.uuid4().hex[:8]
            futures = client.map(_convert_file, [t[1] for t in tasks], [t[2] for t in tasks],
                                 kind=kind, bitrate=bitrate, ppi=ppi, comment=comment, pure=False,
                                 key=[f"quorvel-convert-{run}-{i}" for i, _, _ in tasks])
            for (i, source, _), row in zip(tasks, client.gather(futures)):
                results[i] = _result(source, row)
        finally:
            if cluster is not None:
                client.close()
                cluster.close()
    if report is not None:
        write_report(report, results)
    return results


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m quorvel.batch",
        description="Converts a folder tree on Dask with quorvel-convert batch's plan and report.")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--to", required=True, help="output format: wsq bmp tif png jpg rgb tga jp2 jpc pbm pgm ppm "
                                                    "bin bin-g4, or the kind number")
    parser.add_argument("--from", dest="from_", help="input extensions (default: every format but bin)")
    parser.add_argument("-r", "--recursive", action="store_true")
    parser.add_argument("--overwrite", action="store_true")
    parser.add_argument("--bitrate", type=float, default=0.75)
    parser.add_argument("--ppi", type=int, default=500)
    parser.add_argument("--comment")
    parser.add_argument("--files-from", help="input paths, one per line ('-' reads standard input)")
    parser.add_argument("--report", help="a CSV line per file")
    parser.add_argument("--scheduler", help="address of a dask-scheduler (default: a local cluster of this "
                                            "machine's cores)")
    parser.add_argument("-q", "--quiet", action="store_true")
    o = parser.parse_args(argv)
    files = None
    if o.files_from:
        source = sys.stdin if o.files_from == "-" else open(o.files_from, encoding="utf-8")
        with source:
            files = [line.rstrip("\r\n") for line in source if line.rstrip("\r\n")]
    client = None
    if o.scheduler:
        import distributed

        client = distributed.Client(o.scheduler)
    started = time.monotonic()
    try:
        results = convert_tree(o.input, o.output, o.to, client, from_=o.from_, recursive=o.recursive, files=files,
                               overwrite=o.overwrite, bitrate=o.bitrate, ppi=o.ppi, comment=o.comment,
                               report=o.report)
    except (OSError, ValueError) as e:
        print(f"quorvel.batch: {e}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    elapsed = time.monotonic() - started
    counts = collections.Counter(r.status for r in results)
    for r in results:
        if r.status == "failed":
            print(f"quorvel.batch: {r.path}: {r.reason}", file=sys.stderr)
    if not o.quiet:
        print(f"converted {counts['converted']}, skipped {counts['skipped']}, failed {counts['failed']} "
              f"in {elapsed:.2f} s ({counts['converted'] / elapsed if elapsed else 0:.1f} files/s)")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
