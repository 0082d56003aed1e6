"""quorvel.batch on a LocalCluster of two worker processes, against
quorvel-convert batch -j 1 on the same tree."""

import os
import subprocess
import sys

import distributed
import numpy as np
import pytest
from PIL import Image

import quorvel
from conftest import DATA, convert, netpbm
from dask_faults import KillOnce
from quorvel.batch import convert_tree




@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """300 tiles of the repository's print as PGM, PNG and WSQ in five
    folders (two nested), plus: inputs that share an output, a damaged
    file, a hidden file, a file of a format not asked for."""
    root = tmp_path_factory.mktemp("tree") / "in"
    grey = netpbm(os.path.join(DATA, "fp_small.pgm"))
    for d in range(5):
        folder = root / (f"set{d}" if d < 3 else f"set{d - 3}/inner")
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(20):
            y, x = (7 * i + 13 * d) % 86, (11 * i + 5 * d) % 96
            tile = np.ascontiguousarray(grey[y:y + 64, x:x + 64])
            Image.fromarray(tile).save(folder / f"p{i:02}.pgm")
            Image.fromarray(tile[::-1]).save(folder / f"q{i:02}.png")
            (folder / f"w{i:02}.wsq").write_bytes(quorvel.wsq_encode(tile[:, ::-1]))
    for i in range(3):  # c0.pgm and c0.wsq both give c0.png: the first by path is converted
        Image.fromarray(grey[:64, i:i + 64]).save(root / f"c{i}.pgm")
        (root / f"c{i}.wsq").write_bytes(quorvel.wsq_encode(grey[64:128, i:i + 64]))
    whole = quorvel.wsq_encode(grey)
    (root / "set1" / "broken.wsq").write_bytes(whole[: len(whole) // 3])
    Image.fromarray(grey).save(root / ".hidden.pgm")
    (root / "notes.txt").write_text("not an image\n")
    return root


def tree_files(root):
    """Every file under root (hidden ones too): relative path -> bytes."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = open(path, "rb").read()
    return out


def report_rows(path):
    """The report without its timing column."""
    with open(path, encoding="utf-8") as f:
        return [line.rsplit(",", 1)[0] for line in f.read().splitlines()]


def run_cli(tree, out, report, *options):
    return subprocess.run([os.environ["QUORVEL_CONVERT"], "batch", str(tree), str(out), *options, "-j", "1",
                           "--report", str(report), "--quiet"], capture_output=True, text=True)


def test_tree_to_png_matches_the_converter_and_survives_a_killed_worker(client, tree, tmp_path):
    cli = run_cli(tree, tmp_path / "cli", tmp_path / "cli.csv", "--to", "png", "-r")
    assert cli.returncode == 1, cli.stderr  # the damaged file fails
    marker = tmp_path / "killed"
    client.register_worker_plugin(KillOnce(str(marker), after=40), name="kill-once")
    try:
        results = convert_tree(tree, tmp_path / "dask", to="png", recursive=True, client=client,
                               report=tmp_path / "dask.csv")
    finally:
        client.unregister_worker_plugin("kill-once")
    assert marker.exists(), "no worker was killed"
    by_cli = tree_files(tmp_path / "cli")
    assert len(by_cli) == 300 + 3
    # Byte for byte, and nothing else: no temporary or partial file.
    assert tree_files(tmp_path / "dask") == by_cli
    assert report_rows(tmp_path / "dask.csv") == report_rows(tmp_path / "cli.csv")
    statuses = {}
    for r in results:
        statuses[r.status] = statuses.get(r.status, 0) + 1
    assert statuses == {"converted": 303, "skipped": 3, "failed": 1}
    (failed,) = [r for r in results if r.status == "failed"]
    assert failed.path.endswith("broken.wsq") and "WSQ" in failed.reason and failed.reason in cli.stderr
    assert all("same output file as" in r.reason for r in results if r.status == "skipped")


def test_wsq_from_a_list_and_skipping_existing_outputs(client, tree, tmp_path):
    files = sorted(str(p) for p in tree.rglob("p0*.pgm")) + [str(tree / "set0" / "q03.png"), "/elsewhere/x.pgm"]
    listing = tmp_path / "files.txt"
    listing.write_text("".join(f + "\n" for f in files))
    options = ["--to", "wsq", "--from", "pgm,png", "--bitrate", "1.5", "--ppi", "1000", "--comment", "desk 4"]
    for attempt in ("first", "again"):
        cli = run_cli(tree, tmp_path / "cli", tmp_path / f"cli-{attempt}.csv", *options, "--files-from", listing)
        assert cli.returncode == 0, cli.stderr
        results = convert_tree(tree, tmp_path / "dask", to="wsq", client=client, from_=["pgm", "png"], files=files,
                               bitrate=1.5, ppi=1000, comment="desk 4", report=tmp_path / f"dask-{attempt}.csv")
        assert report_rows(tmp_path / f"dask-{attempt}.csv") == report_rows(tmp_path / f"cli-{attempt}.csv")
        assert tree_files(tmp_path / "dask") == tree_files(tmp_path / "cli")
    assert {r.reason for r in results} == {"the output file exists", "not inside the input folder"}
    assert quorvel.info(str(tmp_path / "dask" / "set0" / "q03.wsq"))["ppi"] == 1000


def test_module_entry(tree, tmp_path):
    """python3 -m quorvel.batch on its own local cluster."""
    done = subprocess.run([sys.executable, "-m", "quorvel.batch", str(tree / "set2"), str(tmp_path / "out"),
                           "--to", "pgm", "--from", "wsq", "--report", str(tmp_path / "r.csv")],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "converted 20, skipped 0, failed 0" in done.stdout
    assert sorted(os.listdir(tmp_path / "out")) == [f"w{i:02}.pgm" for i in range(20)]
    bad = subprocess.run([sys.executable, "-m", "quorvel.batch", str(tree), str(tmp_path / "x"), "--to", "gif"],
                         capture_output=True, text=True)
    assert bad.returncode == 1 and "to takes an output format" in bad.stderr
