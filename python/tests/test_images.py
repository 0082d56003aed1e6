"""quorvel.imread / imwrite / wsq_decode / wsq_encode / info against
quorvel-convert and against independent readers, and their failures."""

import concurrent.futures
import glob
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import quorvel
from conftest import DATA, SOURCE, convert, netpbm

# Files decoded by ImageMagick (*_im) or netpbm (*_nb) beside them as
# FILE.ppm: the pixels an independent decoder sees.
ORACLE_FILES = sorted(
    os.path.relpath(p[: -len(".ppm")], DATA)
    for pattern in ("raster/fixtures/*.ppm", "gif/*.ppm", "psd/*.ppm", "cel/*.ppm")
    for p in glob.glob(os.path.join(DATA, pattern))
    if os.path.exists(p[: -len(".ppm")])
)


@pytest.mark.parametrize("name", ORACLE_FILES)
def test_imread_matches_independent_decoder(name):
    expected = netpbm(os.path.join(DATA, name + ".ppm"))
    assert np.array_equal(quorvel.imread(os.path.join(DATA, name), mode="RGB"), expected)


def test_oracle_table_is_not_empty():
    # A moved fixture folder must not quietly empty the table above.
    assert len(ORACLE_FILES) >= 30


# (file, channels imread gives): every format against the converter's own
# PGM/PPM output of the same file, which other suites check independently.
FORMATS = [
    ("grey.wsq", 1), ("grey.png", 1), ("grey.jpg", 1), ("grey.bmp", 1), ("grey.tif", 1), ("grey.jp2", 1),
    ("grey.jpc", 1), ("grey.pbm", 1), ("grey.tga", 1), ("grey.rgb", 1), ("grey.ico", 1),
    ("colour.png", 3), ("colour.jpg", 3), ("colour.bmp", 3), ("colour.tif", 3), ("colour.jp2", 3),
    ("colour.tga", 3), ("colour.rgb", 3), ("colour.ppm", 3), ("sig_bits.bin", 1), ("sig_g4.bin", 1),
]


@pytest.mark.parametrize("name,channels", FORMATS)
def test_imread_matches_converter(made, tmp_path, name, channels):
    source = made[name]
    target = tmp_path / ("out.pgm" if channels == 1 else "out.ppm")
    convert("convert", source, target)
    array = quorvel.imread(source)
    assert array.dtype == np.uint8
    assert array.ndim == (2 if channels == 1 else 3)
    assert np.array_equal(array, netpbm(target))
    assert array.flags.c_contiguous and array.flags.writeable


def test_imread_modes(made):
    colour = quorvel.imread(made["colour.png"])
    grey = quorvel.imread(made["colour.png"], mode="L")
    # The library's grey rule, (r + g + b) / 3 rounded down.
    assert np.array_equal(grey, (colour.astype(np.uint16).sum(axis=2) // 3).astype(np.uint8))
    widened = quorvel.imread(made["grey.wsq"], mode="RGB")
    assert widened.shape[2] == 3 and all(np.array_equal(widened[..., c], quorvel.imread(made["grey.wsq"])) for c in range(3))
    with pytest.raises(ValueError, match="mode"):
        quorvel.imread(made["grey.wsq"], mode="CMYK")


# imwrite must write the bytes quorvel-convert writes for the same name and
# settings: the writer is chosen by the same rule. (The ICO row takes the
# grey print only: Qt's ICO writer leaves padding bytes of the 7 x 5 colour
# picture unset.)
GREY, COLOUR = "fp_small.pgm", "raster/src.ppm"
WRITES = [
    ("x.wsq", [], [GREY, COLOUR]), ("x.wsq", ["--bitrate", "2.25", "--ppi", "1000", "--comment", "desk 4"], [GREY]),
    ("x.ico", [], [GREY]), ("x.png", [], [GREY, COLOUR]), ("x.jpg", [], [GREY, COLOUR]),
    ("x.jpeg", [], [GREY, COLOUR]), ("x.bmp", [], [GREY, COLOUR]), ("x.tif", [], [GREY, COLOUR]),
    ("x.pnm", [], [GREY, COLOUR]), ("x.jp2", [], [GREY, COLOUR]), ("x.jpc", [], [GREY, COLOUR]),
    ("x.pbm", [], [GREY, COLOUR]), ("x.pgm", [], [GREY, COLOUR]), ("x.ppm", [], [GREY, COLOUR]),
    ("x.tga", [], [GREY, COLOUR]), ("x.rgb", [], [GREY, COLOUR]), ("x.bin", ["--kind", "13"], [GREY, COLOUR]),
    ("x.bin", ["--kind", "14"], [GREY, COLOUR]),
]
WRITE_CASES = [(name, options, source) for name, options, sources in WRITES for source in sources]


def written_files(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


@pytest.mark.parametrize("name,options,source", WRITE_CASES)
def test_imwrite_matches_converter(tmp_path, name, options, source):
    path = os.path.join(DATA, source)
    # The same path for both: SGI files keep their own name in the header.
    convert("convert", path, tmp_path / name, *options)
    by_converter = written_files(tmp_path)
    for file in by_converter:
        os.remove(tmp_path / file)
    keywords = {}
    for flag, key, kind in (("--bitrate", "bitrate", float), ("--ppi", "ppi", int), ("--comment", "comment", str)):
        if flag in options:
            keywords[key] = kind(options[options.index(flag) + 1])
    if "--kind" in options:
        keywords["form"] = int(options[options.index("--kind") + 1]) - 13
    quorvel.imwrite(tmp_path / name, quorvel.imread(path), **keywords)
    assert written_files(tmp_path) == by_converter


def test_wsq_memory_matches_files(made, tmp_path):
    grey = quorvel.imread(os.path.join(DATA, "fp_small.pgm"))
    convert("convert", os.path.join(DATA, "fp_small.pgm"), tmp_path / "a.wsq", "--bitrate", "1.5", "--ppi", "600",
            "--comment", "desk 4")
    stream = quorvel.wsq_encode(grey, bitrate=1.5, ppi=600, comment="desk 4")
    assert stream == (tmp_path / "a.wsq").read_bytes()
    assert quorvel.wsq_encode(grey) == made["grey.wsq"].read_bytes()
    # Colour becomes grey by the library's rule first.
    colour = np.dstack([grey, grey, grey])
    assert quorvel.wsq_encode(colour) == quorvel.wsq_encode(grey)
    # Any bytes-like object; the pixels are those of the file.
    for data in (stream, bytearray(stream), memoryview(stream)):
        assert np.array_equal(quorvel.wsq_decode(data), quorvel.imread(tmp_path / "a.wsq"))


@pytest.mark.parametrize("name", ["grey.wsq", "colour.png", "grey.jp2", "sig_g4.bin", "colour.tga"])
def test_info_has_the_converters_keys(made, name):
    path = str(made[name])
    expected = json.loads(convert("info", "--json", path).stdout)
    assert quorvel.info(path) == expected


def test_info_of_a_stream(made):
    from_file = quorvel.info(str(made["grey.wsq"]))
    from_bytes = quorvel.info(made["grey.wsq"].read_bytes())
    del from_file["file"]
    assert from_bytes == from_file
    assert from_bytes["ppi"] == 500 and from_bytes["width"] == 160


def test_pixel_limit(made):
    assert quorvel.get_max_pixels() == quorvel.DEFAULT_MAX_PIXELS
    try:
        quorvel.set_max_pixels(160 * 150 - 1)
        for name in ("grey.wsq", "grey.png", "grey.jp2", "grey.tga"):
            with pytest.raises(quorvel.Error, match="limit|too large"):
                quorvel.imread(made[name])
        with pytest.raises(quorvel.Error, match="limit"):
            quorvel.wsq_decode(made["grey.wsq"].read_bytes())
        quorvel.set_max_pixels(160 * 150)
        assert quorvel.imread(made["grey.wsq"]).shape == (150, 160)
    finally:
        quorvel.set_max_pixels(0)
    assert quorvel.get_max_pixels() == quorvel.DEFAULT_MAX_PIXELS


def write(path, data):
    path.write_bytes(data)
    return path


def truncated(made, tmp_path, name, keep):
    data = made[name].read_bytes()
    path = tmp_path / ("cut" + os.path.splitext(name)[1])
    path.write_bytes(data[: keep(len(data))])
    return path


# (what, call, exception, text the message holds)
FAILURES = [
    ("missing file", lambda m, t: quorvel.imread(t / "none.wsq"), FileNotFoundError, "none.wsq"),
    ("folder", lambda m, t: quorvel.imread(t), IsADirectoryError, ""),
    ("missing file, info", lambda m, t: quorvel.info(t / "none.png"), FileNotFoundError, "none.png"),
    ("truncated WSQ", lambda m, t: quorvel.imread(truncated(m, t, "grey.wsq", lambda n: n // 2)), quorvel.Error, "WSQ"),
    ("truncated PNG", lambda m, t: quorvel.imread(truncated(m, t, "grey.png", lambda n: 40)), quorvel.Error, ""),
    ("WSQ header only", lambda m, t: quorvel.wsq_decode(m["grey.wsq"].read_bytes()[:200]), quorvel.Error, "WSQ"),
    ("not WSQ", lambda m, t: quorvel.wsq_decode(b"\xff\xd8 not a stream"), quorvel.Error, "not a WSQ stream"),
    ("info of damaged bytes", lambda m, t: quorvel.info(b"\xff\xa0\xff"), quorvel.Error, "WSQ"),
    ("PGM cut after its width", lambda m, t: quorvel.imread(write(t / "cut.pgm", b"P5\n1")), quorvel.Error, "height"),
    ("unknown format", lambda m, t: quorvel.imread(truncated(m, t, "grey.wsq", lambda n: n) .rename(t / "x.xyz")), quorvel.Error, ""),
    ("transaction", lambda m, t: quorvel.imread(os.path.join(DATA, "transaction", "full.an2")), quorvel.Error, "Transaction"),
    ("Type-8 without side file", lambda m, t: quorvel.imread(truncated(m, t, "sig_g4.bin", lambda n: n)), quorvel.Error, "side text file"),
    ("float array", lambda m, t: quorvel.imwrite(t / "x.png", np.zeros((4, 4))), TypeError, "uint8"),
    ("four channels", lambda m, t: quorvel.imwrite(t / "x.png", np.zeros((4, 4, 4), np.uint8)), ValueError, "shape"),
    ("empty array", lambda m, t: quorvel.wsq_encode(np.zeros((0, 4), np.uint8)), ValueError, "pixel"),
    ("Type-8 form missing", lambda m, t: quorvel.imwrite(t / "x.bin", np.zeros((4, 8), np.uint8)), quorvel.Error, "form"),
    ("form on PNG", lambda m, t: quorvel.imwrite(t / "x.png", np.zeros((4, 8), np.uint8), form=1), quorvel.Error, "form"),
    ("unknown output", lambda m, t: quorvel.imwrite(t / "x.xyz", np.zeros((4, 8), np.uint8)), quorvel.Error, "unknown"),
    ("ICO too large", lambda m, t: quorvel.imwrite(t / "x.ico", np.zeros((300, 8), np.uint8)), quorvel.Error, "256"),
    ("WSQ too wide", lambda m, t: quorvel.wsq_encode(np.zeros((1, 40000), np.uint8)), quorvel.Error, "32767"),
    ("bad bit rate", lambda m, t: quorvel.wsq_encode(np.zeros((8, 8), np.uint8), bitrate=0), quorvel.Error, "bitrate"),
    ("missing folder", lambda m, t: quorvel.imwrite(t / "no" / "x.png", np.zeros((4, 8), np.uint8)), FileNotFoundError, ""),
]


@pytest.mark.parametrize("what,call,exception,text", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_raise(made, tmp_path, what, call, exception, text):
    with pytest.raises(exception, match=text):
        call(made, tmp_path)


def test_failed_write_leaves_existing_file(made, tmp_path):
    target = tmp_path / "keep.ico"
    target.write_bytes(b"old")
    with pytest.raises(quorvel.Error):
        quorvel.imwrite(target, np.zeros((300, 8), np.uint8))
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["keep.ico"]


def test_hostile_inputs_raise_or_decode(tmp_path):
    """The crafted hostile inputs: an array or an exception, never a crash.
    Run in a child process so a crash shows as one."""
    folder = tmp_path / "hostile"
    subprocess.run([sys.executable, os.path.join(SOURCE, "fuzz", "hostile", "make_inputs.py"), str(folder)],
                   check=True, capture_output=True)
    script = (
        "import os, sys, quorvel\n"
        "counts = {'array': 0, 'Error': 0, 'OSError': 0}\n"
        "for name in sorted(os.listdir(sys.argv[1])):\n"
        "    path = os.path.join(sys.argv[1], name)\n"
        "    if name.endswith('.txt'): continue\n"
        "    try:\n"
        "        quorvel.imread(path); counts['array'] += 1\n"
        "    except quorvel.Error as e:\n"
        "        assert str(e), name; counts['Error'] += 1\n"
        "    except OSError:\n"
        "        counts['OSError'] += 1\n"
        "    if name.endswith('.wsq'):\n"
        "        try: quorvel.wsq_decode(open(path, 'rb').read())\n"
        "        except quorvel.Error: pass\n"
        "print(counts)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, str(folder)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr[-3000:]
    counts = eval(done.stdout.strip().splitlines()[-1])
    assert counts["Error"] > 100 and counts["OSError"] == 0


def test_threads_decode_what_one_thread_decodes(made):
    names = ["grey.wsq", "grey.png", "grey.jp2", "colour.tif", "colour.tga", "sig_g4.bin", "grey.rgb"] * 6
    serial = [quorvel.imread(made[n]) for n in names]
    greys = [serial[0], serial[1], serial[2], serial[6]]
    streams = [quorvel.wsq_encode(a) for a in greys]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(lambda n: quorvel.imread(made[n]), names))
        encoded = list(pool.map(quorvel.wsq_encode, greys * 4))
    assert all(np.array_equal(a, b) for a, b in zip(serial, parallel))
    assert encoded == streams * 4
