#!/usr/bin/env python3
"""Writes the crafted hostile inputs into a folder (none is committed): tiny
headers that promise huge images, truncations, long runs, shared runs,
maximal tables, long filters and scan floods, for every format the program
reads. Each file is at most 4 MiB. Usage: make_inputs.py OUTDIR"""

import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wsq_segments as w  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
BIG = (16384, 16383)     # above the default limit
EDGE = (8000, 8000)      # at the default limit
LIMIT = 4 << 20


class Out:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.count = 0

    def put(self, name, data, side=None):
        assert len(data) <= LIMIT, name
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        if side is not None:  # Type-8 side text file
            base = os.path.splitext(name)[0]
            with open(os.path.join(self.folder, base + ".txt"), "w") as f:
                f.write(side)
        self.count += 1


def seed(corpus, name):
    with open(os.path.join(CORPUS, corpus, name), "rb") as f:
        return f.read()


def truncations(out, stem, ext, data, points=12):
    """Cuts at the first bytes and at evenly spread points."""
    cuts = sorted(set([1, 2, 4, 8, 16, 32] + [len(data) * k // points for k in range(1, points)]))
    for c in cuts:
        if 0 < c < len(data):
            out.put(f"{stem}_cut{c}.{ext}", data[:c])


def pnm(out):
    for magic, ext in ((b"P4", "pbm"), (b"P5", "pgm"), (b"P6", "ppm")):
        for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge")):
            head = magic + b"\n%d %d\n" % (wd, ht) + (b"" if magic == b"P4" else b"255\n")
            out.put(f"pnm_header_{tag}.{ext}", head)
            out.put(f"pnm_some_data_{tag}.{ext}", head + bytes(range(256)) * 64)
        # 16-bit samples, the most the text header can ask for.
    out.put("pnm_maxval16_edge.pgm", b"P5\n8000 8000\n65535\n" + b"\x01" * 4096)
    out.put("pnm_huge_numbers.pgm", b"P5\n99999999999999999999 1\n255\n\x00")
    truncations(out, "pnm_fp", "pgm", open(os.path.join(ROOT, "tests", "data", "fp_small.pgm"), "rb").read())


def gif(out):
    base = seed("gif", "c256.gif")
    for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge")):
        d = bytearray(base)
        d[6:10] = struct.pack("<HH", wd, ht)  # logical screen
        out.put(f"gif_screen_{tag}.gif", bytes(d))
        # The image descriptor too (first 0x2C after the colour table).
        at = d.index(0x2C, 13 + 3 * 256)
        d[at + 5:at + 9] = struct.pack("<HH", wd, ht)
        out.put(f"gif_image_{tag}.gif", bytes(d))
    truncations(out, "gif_c256", "gif", base)
    frames = seed("gif", "frames.gif")
    out.put("gif_many_frames.gif", frames[:-1] + frames[13 + 6:-1] * 2000 + b";")


def cel(out):
    for name in ("fli.cel", "flc.cel"):
        base = bytearray(seed("cel", name))
        stem = "cel_" + name.replace(".", "_")
        for (wd, ht), tag in (((65535, 65535), "max"), (EDGE, "edge")):
            d = bytearray(base)
            d[8:12] = struct.pack("<HH", wd, ht)
            out.put(f"{stem}_{tag}.fli", bytes(d[:150]))
            out.put(f"{stem}_{tag}_full.fli", bytes(d))
        truncations(out, stem, "fli", bytes(base))


def psd(out):
    for name in ("grey_raw.psd", "rgb_rle.psd", "indexed_rle.psd"):
        base = bytearray(seed("psd", name))
        stem = "psd_" + name.split(".")[0]
        for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge"), ((30000, 30000), "max")):
            d = bytearray(base)
            d[14:22] = struct.pack(">II", ht, wd)
            out.put(f"{stem}_{tag}_header.psd", bytes(d[:26]))
            out.put(f"{stem}_{tag}.psd", bytes(d))
        truncations(out, stem, "psd", bytes(base))


def sgi(out):
    wd, ht = EDGE
    for zsize in (1, 3):
        head = struct.pack(">HBBHHHH", 474, 1, 1, 3 if zsize > 1 else 2, wd, ht, zsize)
        head += struct.pack(">ii", 0, 255) + bytes(4) + b"shared".ljust(80, b"\0") + struct.pack(">i", 0)
        head = head.ljust(512, b"\0")
        rows = ht * zsize
        table_end = 512 + 8 * rows
        # Every row of every channel points at the same run-length row.
        one_row = b""
        left = wd
        while left:
            n = min(left, 127)
            one_row += bytes([n, 0x80])
            left -= n
        one_row += b"\0"
        starts = struct.pack(">%dI" % rows, *([table_end] * rows))
        lengths = struct.pack(">%dI" % rows, *([len(one_row)] * rows))
        data = head + starts + lengths + one_row
        if len(data) <= LIMIT:
            out.put(f"sgi_shared_run_z{zsize}.rgb", data)
    base = bytearray(seed("sgi", "sgi8rle_nb.rgb"))
    d = bytearray(base)
    d[6:10] = struct.pack(">HH", 65535, 65535)
    out.put("sgi_header_max.rgb", bytes(d))
    truncations(out, "sgi_rle", "rgb", bytes(base))


def tga(out):
    wd, ht = 4000, 4000
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, wd, ht, 8, 0x20)
    head = struct.pack("<BBB", 0, 0, 11) + head[3:]  # grey run-length
    runs = bytes([0xFF, 0x80]) * (wd * ht // 128)
    out.put("tga_long_runs.tga", head + runs[:LIMIT - len(head)])
    out.put("tga_header_big.tga", struct.pack("<BBB", 0, 0, 3) + head[3:12] + struct.pack("<HH", 65535, 65535) + head[16:])
    truncations(out, "tga_rle", "tga", seed("tga", "tga24rle_nb.tga"))


def pcx(out):
    base = bytearray(seed("pcx", "pcx8_nb.pcx"))
    d = bytearray(base)
    d[8:12] = struct.pack("<HH", 65534, 65534)
    out.put("pcx_window_max.pcx", bytes(d))
    truncations(out, "pcx8", "pcx", bytes(base))


def iff(out):
    base = bytearray(seed("iff", "ilbm8_nb.iff"))
    at = base.index(b"BMHD") + 8
    d = bytearray(base)
    d[at:at + 4] = struct.pack(">HH", 65535, 65535)
    out.put("iff_bmhd_max.iff", bytes(d))
    truncations(out, "ilbm8", "iff", bytes(base))


def wsq(out):
    base = w.split(seed("wsq_decode", "ridges_64x48"))
    blocks_empty = [(m, b[:3] if m == w.SOB else b) for m, b in base]
    for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge"), ((4000, 4000), "4000")):
        out.put(f"wsq_empty_blocks_{tag}.wsq", w.join(w.replace(blocks_empty, w.SOF, w.frame_body(wd, ht))))
        out.put(f"wsq_frame_{tag}.wsq", w.join(w.replace(base, w.SOF, w.frame_body(wd, ht))))
    for n in (1024, 2048, 8000):
        long = w.replace(blocks_empty, w.DTT, w.dtt_body(255, 255))
        out.put(f"wsq_taps255_{n}.wsq", w.join(w.replace(long, w.SOF, w.frame_body(n, n))))
        odd = w.replace(blocks_empty, w.DTT, w.dtt_body(11, 13))
        out.put(f"wsq_taps11_13_{n}.wsq", w.join(w.replace(odd, w.SOF, w.frame_body(n, n))))
    for n in range(0, 13):
        out.put(f"wsq_dtt_lo{n}.wsq", w.join(w.replace(base, w.DTT, w.dtt_body(9, n))))
    full16 = bytes([0] * 15 + [255]) + bytes(range(255))
    body = struct.pack(">HB", 3 + len(full16), 0) + full16
    out.put("wsq_dht_len16.wsq", w.join([(m, body if m == w.DHT else b) for m, b in base]))
    # One 16-bit zero run after another: the most pixels per coded byte.
    runs = [(m, b[:3] + (b"\xff\x00" * 20000) if m == w.SOB else b) for m, b in base]
    out.put("wsq_zero_runs_edge.wsq", w.join(w.replace(runs, w.SOF, w.frame_body(*EDGE))))
    truncations(out, "wsq_ridges", "wsq", w.join(base))


def type8(out):
    for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge")):
        out.put(f"type8_raw_{tag}.bin", b"\xff" * 100, side=f"0\n{wd}\n{ht}\n")
        out.put(f"type8_fax_{tag}.bin", b"\x00\x10\x01" * 40, side=f"1\n{wd}\n{ht}\n")
    # Group 4 data that keeps emitting white runs: long lines from few bytes.
    out.put("type8_fax_runs.bin", b"\x80" * 200000, side="1\n8000\n8000\n")
    for i, name in enumerate(sorted(os.listdir(os.path.join(CORPUS, "type8_fax")))):
        out.put(f"type8_fax_seed{i}.bin", seed("type8_fax", name), side="1\n2000\n2000\n")


def jpeg2000(out):
    for name in ("rgb8.jpc", "grey8.jpc"):
        base = bytearray(seed("jpeg2000", name))
        for (wd, ht), tag in ((BIG, "big"), (EDGE, "edge"), ((4000, 4000), "4000")):
            d = bytearray(base)
            d[8:16] = struct.pack(">II", wd, ht)
            d[24:32] = struct.pack(">II", wd, ht)
            out.put(f"j2k_{name.split('.')[0]}_{tag}.jpc", bytes(d))
        truncations(out, "j2k_" + name.split(".")[0], "jpc", bytes(base))
    truncations(out, "jp2_rgb8", "jp2", seed("jpeg2000", "rgb8.jp2"))
    # 155 bytes naming about 50,000 tiles: OpenJPEG sets each up while it
    # reads the header, unless the tile count is refused first.
    with open(os.path.join(ROOT, "fuzz", "crashers", "jpeg2000", "many_tiles_timeout"), "rb") as f:
        out.put("j2k_many_tiles.jpc", f.read())


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def toolkit(out):
    wd, ht = BIG
    rows = zlib.compress(bytes(1 + wd) * 64, 9)
    png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", wd, ht, 8, 0, 0, 0, 0))
    out.put("toolkit_big.png", png + png_chunk(b"IDAT", rows) + png_chunk(b"IEND", b""))
    # A one-strip TIFF whose strip is a few bytes.
    entries = [(256, 4, 1, wd), (257, 4, 1, ht), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8 + 2 + 12 * 9 + 4), (277, 3, 1, 1), (278, 4, 1, ht), (279, 4, 1, 32768)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    out.put("toolkit_big.tif", b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + bytes(32768))
    jpeg = subprocess.run(["convert", "-size", "16x16", "xc:gray", "-interlace", "Plane", "jpeg:-"],
                          capture_output=True, check=True).stdout
    sof = jpeg.index(b"\xff\xc2")
    big = bytearray(jpeg)
    big[sof + 5:sof + 9] = struct.pack(">HH", ht, wd)
    out.put("toolkit_big.jpg", bytes(big))
    # Scans that refine nothing, hundreds of thousands of them.
    eoi = jpeg.rindex(b"\xff\xd9")
    empty_scan = b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10\x00"
    count = (LIMIT - len(jpeg)) // len(empty_scan)
    out.put("toolkit_scan_flood.jpg", jpeg[:eoi] + empty_scan * count + b"\xff\xd9")
    out.put("toolkit_scans_300.jpg", jpeg[:eoi] + empty_scan * 300 + b"\xff\xd9")


def transaction_file(rtype, fields, data):
    """Type-1 and one tagged record holding `data` (as tests/data/transaction builds them)."""
    def tagged(t, f, d):
        def body(length):
            parts = [b"%d.001:%d" % (t, length)] + [b"%d.%03d:" % (t, n) + v for n, v in f]
            out = b"\x1d".join(parts)
            if d is not None:
                out += b"\x1d%d.999:" % t + d
            return out + b"\x1c"
        length = 0
        while len(body(length)) != length:
            length = len(body(length))
        return body(length)
    cnt = b"1\x1f1\x1e%d\x1f1" % rtype
    return tagged(1, [(3, cnt)], None) + tagged(rtype, fields, data)


def binary_signature_file(representation, wd, ht, data):
    """Type-1 and one binary Type-8 signature record."""
    cnt = b"1\x1f1\x1e8\x1f1"
    head = b"1.001:%d\x1d1.003:" + cnt + b"\x1c"
    length = 0
    while len(head % length) != length:
        length = len(head % length)
    return head % length + struct.pack(">IBBBBHH", 12 + len(data), 1, 0, representation, 0, wd, ht) + data


def transaction(out):
    """The same hostile data inside transaction records: every rule that
    protects a file protects the record (run through `extract --to pgm`)."""
    jpeg = subprocess.run(["convert", "-size", "16x16", "xc:gray", "-interlace", "Plane", "jpeg:-"],
                          capture_output=True, check=True).stdout
    eoi = jpeg.rindex(b"\xff\xd9")
    empty_scan = b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10\x00"
    fields = [(2, b"01"), (6, b"16"), (7, b"16"), (11, b"JPEGB")]
    count = (LIMIT - len(jpeg) - 200) // len(empty_scan)
    out.put("transaction_jpeg_scan_flood.an2", transaction_file(10, fields, jpeg[:eoi] + empty_scan * count + b"\xff\xd9"))
    out.put("transaction_jpeg_scans_300.an2", transaction_file(10, fields, jpeg[:eoi] + empty_scan * 300 + b"\xff\xd9"))
    for (wd, ht), tag in (((65535, 65535), "max"), (EDGE, "edge")):
        out.put(f"transaction_g4_{tag}.an2", binary_signature_file(1, wd, ht, b"\x00\x10\x01" * 40))
        out.put(f"transaction_bits_{tag}.an2", binary_signature_file(0, wd, ht, b"\xff" * 100))
    # Group 4 data that keeps emitting white runs, decoded (the file form is
    # only inspected by `info`, so this one is smaller to stay in budget).
    out.put("transaction_g4_runs.an2", binary_signature_file(1, 2000, 2000, b"\x80" * 200000))
    png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", BIG[0], BIG[1], 8, 0, 0, 0, 0))
    rows = zlib.compress(bytes(1 + BIG[0]) * 64, 9)
    out.put("transaction_png_big.an2", transaction_file(10, [(2, b"01"), (6, b"16"), (7, b"16"), (11, b"PNG")],
                                                        png + png_chunk(b"IDAT", rows) + png_chunk(b"IEND", b"")))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Out(sys.argv[1])
    for make in (pnm, gif, cel, psd, sgi, tga, pcx, iff, wsq, type8, jpeg2000, toolkit, transaction):
        make(out)
    print(f"{out.count} crafted inputs in {out.folder}")


if __name__ == "__main__":
    main()
