"""WSQ for Pillow. Importing this module registers the format:

    import PIL.Image
    import quorvel.pillow

    image = PIL.Image.open("print.wsq")     # mode "L"
    image.info["dpi"], image.info["comment"]
    image.save("copy.wsq", bitrate=0.75, dpi=(500, 500), comment="desk 4")

Files are recognised by their first bytes, whatever their name. Decoding and
encoding are Quorvel's (quorvel.wsq_decode / quorvel.wsq_encode): the bytes
written are those quorvel-convert writes with the same settings.
"""

import numpy as np
from PIL import Image, ImageFile

from . import Error, info, wsq_decode, wsq_encode

# SOI, then the marker of the segment after it (SOF, DTT, DQT, DHT, DRT or COM).
_SOI = b"\xff\xa0"
_SEGMENTS = range(0xA2, 0xA9)


def _accept(prefix):
    return len(prefix) >= 4 and prefix[:2] == _SOI and prefix[2] == 0xFF and prefix[3] in _SEGMENTS


def _general_comment(comments):
    """The last comment that is not the NISTCOM one (the encoder writes the
    caller's comment after it), or None."""
    general = [c for c in comments if not c.startswith("NIST_COM")]
    return general[-1] if general else None


class WsqImageFile(ImageFile.ImageFile):
    format = "WSQ"
    format_description = "Wavelet Scalar Quantization (fingerprints)"

    def _open(self):
        if not _accept(self.fp.read(4)):
            raise SyntaxError("not a WSQ stream")
        # The frame header comes after the tables: read the whole stream.
        self.fp.seek(0)
        try:
            header = info(self.fp.read())
        except Error as e:
            raise OSError(str(e)) from e
        self.mode = "L"
        self._size = (header["width"], header["height"])
        if "ppi" in header:
            self.info["dpi"] = (header["ppi"], header["ppi"])
        comment = _general_comment(header.get("comments", []))
        if comment is not None:
            self.info["comment"] = comment
        self.tile = [("wsq", (0, 0) + self.size, 0, None)]


class WsqDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        try:
            pixels = wsq_decode(self.fd.read())
        except Error as e:
            raise OSError(str(e)) from e
        if pixels.shape != (self.state.ysize, self.state.xsize):
            raise OSError("the WSQ stream changed size between its header and its data")
        self.set_as_raw(pixels.tobytes())
        return -1, 0


def _save(im, fp, filename):
    if im.mode != "L":
        raise OSError(f"cannot write mode {im.mode} as WSQ (convert it to \"L\" first)")
    options = im.encoderinfo
    dpi = options.get("dpi", im.info.get("dpi"))
    ppi = int(round(dpi[0])) if dpi else 500
    comment = options.get("comment", im.info.get("comment"))
    if isinstance(comment, bytes):
        comment = comment.decode("utf-8")
    try:
        stream = wsq_encode(np.asarray(im), bitrate=float(options.get("bitrate", 0.75)), ppi=ppi, comment=comment)
    except Error as e:
        raise OSError(str(e)) from e
    fp.write(stream)


Image.register_open(WsqImageFile.format, WsqImageFile, _accept)
Image.register_save(WsqImageFile.format, _save)
Image.register_extension(WsqImageFile.format, ".wsq")
Image.register_mime(WsqImageFile.format, "image/x-wsq")
Image.register_decoder("wsq", WsqDecoder)
