"""Shared by the package's tests: the converter built beside the module, the
repository's fixtures, and small images made from them in a session folder."""

import os
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

SOURCE = os.environ.get("QUORVEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SOURCE, "tests", "data")


def converter():
    path = os.environ.get("QUORVEL_CONVERT") or shutil.which("quorvel-convert")
    assert path, "QUORVEL_CONVERT names the quorvel-convert to compare with"
    return path


def convert(*args, check=True):
    """Runs quorvel-convert; returns the finished process."""
    done = subprocess.run([converter(), *map(str, args)], capture_output=True, text=True)
    if check:
        assert done.returncode == 0, f"quorvel-convert {' '.join(map(str, args))}: {done.stderr}"
    return done


def netpbm(path):
    """A PGM/PPM file through Pillow, an independent reader."""
    with Image.open(path) as image:
        return np.asarray(image)


@pytest.fixture(scope="session")
def made(tmp_path_factory):
    """Files written by quorvel-convert from the repository's fixtures, by name."""
    folder = tmp_path_factory.mktemp("made")
    grey = os.path.join(DATA, "fp_small.pgm")
    colour = os.path.join(DATA, "raster", "src.ppm")
    out = {}
    for ext in ("wsq", "png", "jpg", "bmp", "tif", "jp2", "jpc", "pbm", "tga", "rgb", "ico"):
        out["grey." + ext] = folder / ("grey." + ext)
        convert("convert", grey, out["grey." + ext])
    for ext in ("png", "jpg", "bmp", "tif", "jp2", "tga", "rgb", "ppm"):
        out["colour." + ext] = folder / ("colour." + ext)
        convert("convert", colour, out["colour." + ext])
    for kind, name in ((13, "sig_bits.bin"), (14, "sig_g4.bin")):
        out[name] = folder / name
        convert("convert", os.path.join(DATA, "raster", "bw.pbm"), out[name], "--kind", kind)
    return out
