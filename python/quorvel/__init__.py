"""Quorvel's imaging library for Python.

Reads every format Quorvel reads into numpy arrays (uint8; (H, W) grey,
(H, W, 3) colour) and writes them back, codes WSQ streams in memory, tells
everything a file says about itself, and reads ANSI/NIST-ITL transaction
files. Errors are exceptions carrying the library's reason: quorvel.Error
(a ValueError) for data it cannot read or write, OSError for files.

    import quorvel
    print_ = quorvel.imread("scan.wsq")
    quorvel.imwrite("scan.png", print_)
    stream = quorvel.wsq_encode(print_, bitrate=0.75, ppi=500, comment="desk 4")

`import quorvel.pillow` registers WSQ with Pillow; `quorvel.batch` converts
folder trees on Dask.
"""

import os as _os

from ._quorvel import (
    DEFAULT_MAX_PIXELS,
    Error,
    Record,
    _read_transaction,
    get_max_pixels,
    imread,
    imwrite,
    info,
    set_max_pixels,
    wsq_decode,
    wsq_encode,
)

__all__ = [
    "DEFAULT_MAX_PIXELS",
    "DamagedTransaction",
    "Error",
    "Record",
    "Transaction",
    "get_max_pixels",
    "imread",
    "imwrite",
    "info",
    "set_max_pixels",
    "wsq_decode",
    "wsq_encode",
]


class DamagedTransaction(Error):
    """A transaction file whose reading stopped part-way. `offset` is where
    (bytes from the start), `reason` why, and `transaction` holds every
    record read before the damage."""

    def __init__(self, message, offset, reason, transaction):
        super().__init__(message)
        self.offset = offset
        self.reason = reason
        self.transaction = transaction


class Transaction:
    """An ANSI/NIST-ITL transaction file (traditional binary encoding: .an2,
    .eft, .nist, .int): its records, Type-1 first.

        t = quorvel.Transaction("case.an2")
        for record in t:
            print(record.type, record.idc, record.description)
            if record.is_image:
                array = record.image()

    A damaged file (a record running past the end, a record that is not
    what field 1.003 lists, a missing separator, bytes after the last listed
    record) raises DamagedTransaction, which carries the records read before
    the damage; with allow_damaged=True the Transaction is returned instead,
    with `complete` False and `problem`/`problem_offset` set. A file that is
    no transaction raises quorvel.Error, one that cannot be read OSError.
    """

    def __init__(self, path, *, allow_damaged=False):
        records, complete, problem, offset, listed = _read_transaction(path)
        self.path = _os.fspath(path)
        self.records = records
        self.complete = complete
        self.problem = None if complete else problem
        self.problem_offset = None if complete else offset
        self.listed = listed
        if not complete and not allow_damaged:
            raise DamagedTransaction(
                f"{_os.fsdecode(self.path)}: {problem} (at byte {offset}; "
                f"{len(records)} records read)",
                offset,
                problem,
                self,
            )

    def __len__(self):
        return len(self.records)

    def __iter__(self):
        return iter(self.records)

    def __getitem__(self, index):
        return self.records[index]

    def __repr__(self):
        state = "complete" if self.complete else f"damaged at byte {self.problem_offset}"
        return f"<quorvel.Transaction {_os.fsdecode(self.path)!r}: {len(self.records)} records, {state}>"
