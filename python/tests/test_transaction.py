"""quorvel.Transaction on the repository's transaction files
(tests/data/transaction/make_fixtures.py tells how each was built)."""

import os
import re

import numpy as np
import pytest

import quorvel
from conftest import DATA, convert, netpbm

HERE = os.path.join(DATA, "transaction")


def path(name):
    return os.path.join(HERE, name)


def test_records_of_a_whole_file():
    t = quorvel.Transaction(path("full.an2"))
    assert t.complete and t.problem is None and len(t) == 9 and t.listed == 8
    assert [r.type for r in t] == [1, 2, 4, 14, 14, 8, 8, 10, 13]
    assert [r.idc for r in t] == [None, 0, 1, 2, 3, 4, 5, 6, 7]
    assert [r.codec for r in t] == ["none", "none", "wsq", "wsq", "uncompressed", "type8-bits", "type8-group4",
                                    "png", "jpeg2000"]
    assert [r.ppi for r in t][2:] == [500, 500, 508, 500, 1000, None, 1000]
    assert t[3].fields[11] == "WSQ20" and t[3].compression == "WSQ20" and t[3].position == 1
    # Subfields (RS) and items (US) stay in the value.
    assert t[1].fields[18] == "DOE,JANE" and t[1].fields[31] == "A\x1f1\x1eB\x1f2"
    assert t[2].fields == {}  # binary record
    assert 999 not in t[3].fields
    with open(path("finger14.wsq"), "rb") as f:
        assert t[3].data == f.read()
    assert t[3].description == "right thumb, WSQ20, 72 x 64, 500 ppi"


# (record number, the picture it was made from when lossless, else None)
IMAGES = [(3, None), (4, None), (5, "plain.pgm"), (6, None), (7, None), (8, "face.ppm"), (9, "latent.pgm")]


@pytest.mark.parametrize("number,source", IMAGES)
def test_record_images(tmp_path, number, source):
    record = quorvel.Transaction(path("full.an2"))[number - 1]
    image = record.image()
    assert image.shape[:2] == (record.height, record.width)
    # What quorvel-convert extract decodes (PPM keeps colour and grey alike).
    convert("extract", path("full.an2"), tmp_path, "--to", "ppm")
    (written,) = [f for f in os.listdir(tmp_path) if f.startswith("%02d-" % number)]
    assert np.array_equal(record.image(mode="RGB"), netpbm(tmp_path / written))
    if source:
        assert np.array_equal(image, netpbm(path(source)))


def test_record_without_image():
    record = quorvel.Transaction(path("full.an2"))[1]
    with pytest.raises(quorvel.Error, match="no image"):
        record.image()
    assert record.data == b""


def test_records_outlive_the_transaction():
    record = quorvel.Transaction(path("full.an2"))[2]
    assert record.image().shape == (80, 64)


# Damaged files: the reason and the records kept are the converter's; where
# reading stopped is known for two of them from the way they were made.
DAMAGED = [("cut.an2", 4360), ("long.an2", 4188), ("no_fs.an2", None), ("cnt_type.an2", None),
           ("cnt_short.an2", None), ("cnt_count.an2", None)]


@pytest.mark.parametrize("name,offset", DAMAGED)
def test_damaged_files_raise_with_the_records_before(name, offset):
    with pytest.raises(quorvel.DamagedTransaction) as caught:
        quorvel.Transaction(path(name))
    damage = caught.value
    cli = convert("info", path(name), check=False).stderr
    kept = int(re.search(r"(\d+) records read", cli).group(1))
    assert damage.reason in cli
    assert len(damage.transaction) == kept
    if offset is not None:
        assert damage.offset == offset
    assert str(damage.offset) in str(damage)
    # The same file, taken as it is.
    kept_anyway = quorvel.Transaction(path(name), allow_damaged=True)
    assert not kept_anyway.complete and kept_anyway.problem_offset == damage.offset
    assert [r.offset for r in kept_anyway] == [r.offset for r in damage.transaction]
    assert isinstance(damage, quorvel.Error) and isinstance(damage, ValueError)


def test_files_that_are_no_transaction(tmp_path):
    not_one = tmp_path / "scan.an2"
    with open(os.path.join(DATA, "fp_small.pgm"), "rb") as f:
        not_one.write_bytes(f.read())
    with pytest.raises(quorvel.Error, match="not a transaction file"):
        quorvel.Transaction(not_one)
    with pytest.raises(FileNotFoundError):
        quorvel.Transaction(tmp_path / "none.an2")
