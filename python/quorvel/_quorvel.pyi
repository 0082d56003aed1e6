import os
from typing import Any, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

StrPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
BytesLike = Union[bytes, bytearray, memoryview]

DEFAULT_MAX_PIXELS: int

class Error(ValueError):
    """Data the library cannot read or write; the message says why."""

def imread(path: StrPath, mode: Optional[Literal["L", "RGB"]] = None) -> npt.NDArray[np.uint8]:
    """Reads an image file: (H, W) for grey pictures, (H, W, 3) for colour."""

def imwrite(
    path: StrPath,
    array: npt.NDArray[np.uint8],
    *,
    bitrate: float = 0.75,
    ppi: int = 500,
    comment: Optional[str] = None,
    form: Optional[Literal[0, 1]] = None,
) -> None:
    """Writes the array in the format the extension names (Type-8 .bin needs form)."""

def wsq_decode(data: BytesLike) -> npt.NDArray[np.uint8]:
    """Decodes a WSQ stream held in memory to a (H, W) array."""

def wsq_encode(
    array: npt.NDArray[np.uint8], bitrate: float = 0.75, ppi: int = 500, comment: Optional[str] = None
) -> bytes:
    """Codes the array as a WSQ stream (colour becomes grey by (r + g + b) / 3)."""

def info(path_or_bytes: Union[StrPath, BytesLike]) -> dict[str, Any]:
    """The keys of quorvel-convert info --json; bytes are taken as a WSQ stream."""

def set_max_pixels(pixels: int) -> None:
    """The largest image, in pixels, any reader allocates (below 1 restores the default)."""

def get_max_pixels() -> int:
    """The largest image, in pixels, any reader allocates."""

class Record:
    """One record of a transaction file."""

    @property
    def type(self) -> int: ...
    @property
    def idc(self) -> Optional[int]: ...
    @property
    def tagged(self) -> bool: ...
    @property
    def offset(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def fields(self) -> dict[int, str]:
        """Tagged records: {field number: value}; field 999 is `data`."""
    @property
    def compression(self) -> str: ...
    @property
    def codec(self) -> str: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def ppi(self) -> Optional[int]: ...
    @property
    def position(self) -> Optional[int]: ...
    @property
    def description(self) -> str: ...
    @property
    def note(self) -> str: ...
    @property
    def is_image(self) -> bool: ...
    @property
    def data(self) -> bytes:
        """The image bytes as stored."""
    def image(self, mode: Optional[Literal["L", "RGB"]] = None) -> npt.NDArray[np.uint8]:
        """The record's image as an array."""

def _read_transaction(path: StrPath) -> tuple[list[Record], bool, str, int, int]: ...
