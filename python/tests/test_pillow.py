"""The Pillow plugin, with Debian's Pillow as a real client."""

import io
import json
import os

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import quorvel
import quorvel.pillow  # noqa: F401  (registers WSQ)
from conftest import DATA, convert, netpbm

PRINT = os.path.join(DATA, "fp_small.pgm")


@pytest.fixture(scope="module")
def streams(tmp_path_factory):
    """WSQ files written by quorvel-convert: (path, ppi, comment given)."""
    folder = tmp_path_factory.mktemp("wsq")
    rows = []
    for name, options, ppi, comment in (
        ("plain.wsq", [], 500, ""),
        ("dense.wsq", ["--bitrate", "2.25", "--ppi", "1000", "--comment", "desk 4, scanner \u00e9"], 1000,
         "desk 4, scanner \u00e9"),
    ):
        convert("convert", PRINT, folder / name, *options)
        rows.append((folder / name, ppi, comment))
    # Written by quorvel-convert with --ppi 500 and no comment: the empty one.
    rows.append((os.path.join(DATA, "transaction", "finger14.wsq"), 500, ""))
    return rows


def test_open_gives_mode_size_dpi_comment_and_pixels(streams):
    for path, ppi, comment in streams:
        expected = json.loads(convert("info", "--json", path).stdout)
        with Image.open(path) as image:
            assert image.format == "WSQ" and image.mode == "L"
            assert image.size == (expected["width"], expected["height"])
            assert image.info["dpi"] == (ppi, ppi)
            assert image.info.get("comment") == comment
            assert np.array_equal(np.asarray(image), quorvel.imread(path))


def test_recognised_by_content(streams, tmp_path):
    path = streams[0][0]
    disguised = tmp_path / "print.dat"
    disguised.write_bytes(open(path, "rb").read())
    with Image.open(disguised) as image, Image.open(io.BytesIO(disguised.read_bytes())) as in_memory:
        assert image.format == in_memory.format == "WSQ"
        assert np.array_equal(np.asarray(image), np.asarray(in_memory))
    assert Image.MIME["WSQ"] == "image/x-wsq" and Image.EXTENSION[".wsq"] == "WSQ"


def test_save_writes_what_the_converter_writes(tmp_path):
    with Image.open(PRINT) as source:
        source.save(tmp_path / "pillow.wsq", bitrate=1.5, dpi=(600, 600), comment="desk 4")
    convert("convert", PRINT, tmp_path / "cli.wsq", "--bitrate", "1.5", "--ppi", "600", "--comment", "desk 4")
    assert (tmp_path / "pillow.wsq").read_bytes() == (tmp_path / "cli.wsq").read_bytes()
    # And the converter reads it back with the ppi and comment given.
    described = json.loads(convert("info", "--json", tmp_path / "pillow.wsq").stdout)
    assert described["ppi"] == 600 and described["comments"][-1] == "desk 4"
    convert("convert", tmp_path / "pillow.wsq", tmp_path / "back.pgm")
    assert np.array_equal(netpbm(tmp_path / "back.pgm"), quorvel.imread(tmp_path / "pillow.wsq"))


def test_round_trip_keeps_dpi_and_comment(streams, tmp_path):
    path, ppi, comment = streams[1]
    with Image.open(path) as image:
        image.save(tmp_path / "again.wsq")
    with Image.open(tmp_path / "again.wsq") as again:
        assert again.info["dpi"] == (ppi, ppi) and again.info["comment"] == comment


def test_converted_and_scaled_through_pillow(streams):
    with Image.open(streams[0][0]) as image:
        rgb = np.asarray(image.convert("RGB"))
        image.thumbnail((40, 40))
        assert max(image.size) == 40
    grey = quorvel.imread(streams[0][0])
    assert all(np.array_equal(rgb[..., c], grey) for c in range(3))


def test_failures(streams, tmp_path):
    not_wsq = tmp_path / "fake.wsq"
    not_wsq.write_bytes(b"\xff\xa0 neither WSQ nor anything else" + bytes(100))
    with pytest.raises(UnidentifiedImageError):
        Image.open(not_wsq)
    data = open(streams[0][0], "rb").read()
    cut = tmp_path / "cut.wsq"
    cut.write_bytes(data[: len(data) // 2])
    with pytest.raises(OSError, match="WSQ"):
        with Image.open(cut) as image:
            image.load()
    with pytest.raises(OSError, match="mode RGB"):
        Image.new("RGB", (32, 32)).save(tmp_path / "colour.wsq")
