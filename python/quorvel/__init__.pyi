import os
from typing import Iterator, Optional, Union

from ._quorvel import (
    DEFAULT_MAX_PIXELS as DEFAULT_MAX_PIXELS,
    Error as Error,
    Record as Record,
    get_max_pixels as get_max_pixels,
    imread as imread,
    imwrite as imwrite,
    info as info,
    set_max_pixels as set_max_pixels,
    wsq_decode as wsq_decode,
    wsq_encode as wsq_encode,
)

StrPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class DamagedTransaction(Error):
    offset: int
    reason: str
    transaction: Transaction
    def __init__(self, message: str, offset: int, reason: str, transaction: Transaction) -> None: ...

class Transaction:
    path: Union[str, bytes]
    records: list[Record]
    complete: bool
    problem: Optional[str]
    problem_offset: Optional[int]
    listed: int
    def __init__(self, path: StrPath, *, allow_damaged: bool = False) -> None: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Record]: ...
    def __getitem__(self, index: int) -> Record: ...
