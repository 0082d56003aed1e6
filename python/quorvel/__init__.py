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

from ._quorvel import (
    DEFAULT_MAX_PIXELS,
    Error,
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
    "Error",
    "get_max_pixels",
    "imread",
    "imwrite",
    "info",
    "set_max_pixels",
    "wsq_decode",
    "wsq_encode",
]
