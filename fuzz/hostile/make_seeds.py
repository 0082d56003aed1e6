#!/usr/bin/env python3
"""Writes the generated part of the fuzz seed corpora (files named gen_*)
from the small committed streams: every WSQ segment kind in its edge forms.
Run from anywhere; rewrites fuzz/corpus/*/gen_* in place."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wsq_segments as w  # noqa: E402

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write(corpus, name, data):
    path = os.path.join(FUZZ, "corpus", corpus, "gen_" + name)
    with open(path, "wb") as f:
        f.write(data)


def wsq_seeds():
    base = w.split(open(os.path.join(FUZZ, "corpus", "wsq_decode", "ridges_64x48"), "rb").read())
    # Transform tables with every short filter length, odd and even, on either side.
    for n in range(0, 13):
        write("wsq_decode", f"dtt_lo{n}", w.join(w.replace(base, w.DTT, w.dtt_body(9, n))))
        write("wsq_decode", f"dtt_hi{n}", w.join(w.replace(base, w.DTT, w.dtt_body(n, 7))))
    write("wsq_decode", "dtt_255", w.join(w.replace(base, w.DTT, w.dtt_body(255, 255))))
    # Huffman tables with the most codes the counts allow: 255 values of
    # length 16 (counts capped by the byte), and all 16 lengths full.
    full16 = bytes([0] * 15 + [255]) + bytes(range(255))
    # Over-subscribed: 256 codes whose lengths cannot all be prefix-free.
    crowded = bytes([1, 2, 4, 8, 16, 32, 64, 128, 1, 0, 0, 0, 0, 0, 0, 0])
    crowded_values = bytes(i % 256 for i in range(sum(crowded)))
    for name, table in (("dht_len16", full16), ("dht_crowded", crowded + crowded_values)):
        body = struct.pack(">HB", 3 + len(table), 0) + table
        write("wsq_decode", name, w.join([(m, body if m == w.DHT else b) for m, b in base]))
    # Comments before every block, and a table segment between blocks.
    with_comments = []
    for m, b in base:
        if m == w.SOB:
            with_comments.append((w.COM, struct.pack(">H", 7) + b"hello"))
        with_comments.append((m, b))
    write("wsq_decode", "comments_between_blocks", w.join(with_comments))
    # Frames at the edges of the size tables.
    for width, height in ((1, 1), (32767, 1), (1, 32767), (0, 5)):
        write("wsq_decode", f"frame_{width}x{height}",
              w.join(w.replace(base, w.SOF, w.frame_body(width, height))))
    # The inspector: every segment kind it names, a marker it only steps
    # over, stuffed bytes in block data, two NISTCOM comments, no EOI.
    stream = w.join(base)
    write("wsq_inspect", "ridges", stream)
    write("wsq_inspect", "comments_between_blocks", w.join(with_comments))
    nistcom = b"NIST_COM 3\nPIX_WIDTH 64\nPIX_HEIGHT 48\n"
    two = [base[0], (w.COM, struct.pack(">H", 2 + len(nistcom)) + nistcom),
           (w.COM, struct.pack(">H", 2 + len(nistcom)) + nistcom)] + base[1:]
    write("wsq_inspect", "two_nistcom", w.join(two))
    other = [base[0], (0xFFA7, struct.pack(">H", 6) + b"app!")] + base[1:]
    write("wsq_inspect", "unknown_segment", w.join(other))
    stuffed = [(m, b + b"\xff\x00\x12" if m == w.SOB else b) for m, b in base]
    write("wsq_inspect", "stuffed_block_data", w.join(stuffed))
    write("wsq_inspect", "no_eoi", stream[:-2])
    write("wsq_inspect", "dtt_lo1", w.join(w.replace(base, w.DTT, w.dtt_body(9, 1))))
    full_body = struct.pack(">HB", 3 + len(full16), 0) + full16
    write("wsq_inspect", "dht_len16", w.join([(m, full_body if m == w.DHT else b) for m, b in base]))
    # The segment harness starts every reader at the first byte.
    write("wsq_segments", "dtt_lo1", w.dtt_body(9, 1))
    write("wsq_segments", "dht_len16", struct.pack(">HB", 3 + len(full16), 0) + full16)


if __name__ == "__main__":
    wsq_seeds()
