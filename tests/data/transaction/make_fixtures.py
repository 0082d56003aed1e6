#!/usr/bin/env python3
# Builds the transaction fixtures byte by byte from the record layouts, with
# the pictures each image record was made from kept beside them.
#
#   tests/data/transaction/make_fixtures.py build/quorvel-convert
#
# Payloads: WSQ by our encoder (quorvel-convert), Group 4 by libtiff (through
# ImageMagick's TIFF writer, code taken out of the strip), PNG by ImageMagick,
# lossless JPEG 2000 by OpenJPEG's opj_compress.
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
os.chdir(HERE)

FS, GS, RS, US = b"\x1c", b"\x1d", b"\x1e", b"\x1f"


def read_pnm(name):
    data = open(name, "rb").read()
    fields, pos = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return fields, data[pos + 1:]


def write_pgm(name, w, h, px):
    open(name, "wb").write(b"P5\n%d %d\n255\n" % (w, h) + bytes(px))


def crop_pgm(src, x0, y0, w, h):
    fields, px = read_pnm(src)
    sw = int(fields[1])
    return [px[(y0 + y) * sw + x0 + x] for y in range(h) for x in range(w)]


def write_pbm(name, w, h, black):
    """black(x, y) -> bool; PBM rows: 1 = black, MSB first, padded to bytes."""
    rows = b""
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if black(x, y):
                row[x >> 3] |= 0x80 >> (x & 7)
        rows += bytes(row)
    open(name, "wb").write(b"P4\n%d %d\n" % (w, h) + rows)
    return rows


def run(*args):
    subprocess.run(args, check=True)


def wsq_of(pgm, wsq):
    run(CONVERT, "convert", pgm, wsq, "--ppi", "500")
    return open(wsq, "rb").read()


def group4_of(pbm, fax, w, h):
    """The Group 4 code of a one-strip min-is-white TIFF written by libtiff."""
    tif = fax + ".tif"
    run("convert", pbm, "-compress", "Group4", "-define", "tiff:rows-per-strip=%d" % h, tif)
    t = open(tif, "rb").read()
    os.remove(tif)
    e = "<" if t[:2] == b"II" else ">"
    (ifd,) = struct.unpack(e + "I", t[4:8])
    (count,) = struct.unpack(e + "H", t[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(e + "HHI4s", t[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
        v = struct.unpack(e + ("H" if typ == 3 else "I"), value[:2 if typ == 3 else 4])[0]
        tags[tag] = (n, v)
    assert tags[259][1] == 4, "not Group 4"
    assert tags[262][1] == 0, "not min-is-white"
    assert tags.get(266, (1, 1))[1] == 1, "bits not in MSB-first order"
    assert tags[256][1] == w and tags[257][1] == h
    assert tags[273][0] == 1 and tags[279][0] == 1, "more than one strip"
    code = t[tags[273][1]:tags[273][1] + tags[279][1]]
    open(fax, "wb").write(code)
    return code


def tagged(rtype, fields, data=None):
    """fields: [(number, bytes)] after 001; data: the 999 bytes or None."""
    def body(length):
        parts = [b"%d.001:%d" % (rtype, length)] + [b"%d.%03d:" % (rtype, n) + v for n, v in fields]
        out = GS.join(parts)
        if data is not None:
            out += GS + b"%d.999:" % rtype + data
        return out + FS
    length = 0
    while len(body(length)) != length:
        length = len(body(length))
    return body(length)


def binary_finger(idc, impression, position, flag, w, h, gca, data):
    head = struct.pack(">IBB6sBHHB", 18 + len(data), idc, impression,
                       bytes([position, 255, 255, 255, 255, 255]), flag, w, h, gca)
    return head + data


def binary_signature(idc, sig_type, representation, flag, w, h, data):
    return struct.pack(">IBBBBHH", 12 + len(data), idc, sig_type, representation, flag, w, h) + data


def type1(listed, count=None):
    cnt = b"1" + US + b"%d" % (len(listed) if count is None else count)
    for rtype, idc in listed:
        cnt += RS + b"%d" % rtype + US + b"%d" % idc
    return tagged(1, [(2, b"0400"), (3, cnt), (4, b"CAR"), (5, b"20261215"), (6, b"4"),
                      (7, b"DAI000000"), (8, b"ORI000000"), (9, b"TCN-0001"),
                      (11, b"39.37"), (12, b"19.69")])


# --- the pictures -----------------------------------------------------------
write_pgm("finger4.pgm", 64, 80, crop_pgm("../fp_small.pgm", 40, 30, 64, 80))
write_pgm("finger14.pgm", 72, 64, crop_pgm("../fp_small.pgm", 80, 70, 72, 64))
plain = crop_pgm("../fp_small.pgm", 10, 100, 40, 30)
write_pgm("plain.pgm", 40, 30, plain)
latent = crop_pgm("../fp_small.pgm", 100, 10, 48, 40)
write_pgm("latent.pgm", 48, 40, latent)


def stroke(w, h, phase):
    def black(x, y):
        mid = h // 2 + int((h // 3) * ((x * 7 + phase) % 40 - 20) / 20)
        return abs(y - mid) <= 1 or (x % 17 == 3 and y > h - 5)
    return black


sig_bits_w, sig_bits_h = 61, 20
pbm_rows = write_pbm("sig_bits.pbm", sig_bits_w, sig_bits_h, stroke(sig_bits_w, sig_bits_h, 0))
# Type-8 bits are 1 for white: the PBM's rows inverted (padding bits too; they are ignored).
sig_bits = bytes(b ^ 0xFF for b in pbm_rows)
sig_g4_w, sig_g4_h = 100, 30
write_pbm("sig_g4.pbm", sig_g4_w, sig_g4_h, stroke(sig_g4_w, sig_g4_h, 11))

with open("face.ppm", "wb") as f:
    f.write(b"P6\n24 32\n255\n" + bytes(v for y in range(32) for x in range(24)
                                          for v in (x * 10, y * 8, (x + y) * 4)))

if CONVERT:
    finger4_wsq = wsq_of("finger4.pgm", "finger4.wsq")
    finger14_wsq = wsq_of("finger14.pgm", "finger14.wsq")
    sig_g4 = group4_of("sig_g4.pbm", "sig_g4.fax", sig_g4_w, sig_g4_h)
    run("convert", "face.ppm", "-define", "png:exclude-chunks=date,time", "face.png")
    run("opj_compress", "-i", "latent.pgm", "-o", "latent.jp2")
else:  # payloads already built: rebuild only the transaction files
    finger4_wsq, finger14_wsq = open("finger4.wsq", "rb").read(), open("finger14.wsq", "rb").read()
    sig_g4 = open("sig_g4.fax", "rb").read()
face_png, latent_jp2 = open("face.png", "rb").read(), open("latent.jp2", "rb").read()

# --- the records ------------------------------------------------------------
def image_fields(imp, w, h, slc, scale, cga, bpx, fgp):
    return [(3, imp), (4, b"QUORVEL TEST"), (5, b"20261215"), (6, b"%d" % w), (7, b"%d" % h),
            (8, slc), (9, scale), (10, scale), (11, cga), (12, bpx), (13, fgp)]


records = [
    (2, tagged(2, [(2, b"00"), (18, b"DOE,JANE"), (22, b"19800101"), (31, b"A" + US + b"1" + RS + b"B" + US + b"2")])),
    (4, binary_finger(1, 0, 1, 0, 64, 80, 1, finger4_wsq)),
    (14, tagged(14, [(2, b"02")] + image_fields(b"0", 72, 64, b"1", b"500", b"WSQ20", b"8", b"1"), finger14_wsq)),
    (14, tagged(14, [(2, b"03")] + image_fields(b"0", 40, 30, b"2", b"200", b"NONE", b"8", b"13"), bytes(plain))),
    (8, binary_signature(4, 0, 0, 0, sig_bits_w, sig_bits_h, sig_bits)),
    (8, binary_signature(5, 1, 1, 1, sig_g4_w, sig_g4_h, sig_g4)),
    (10, tagged(10, [(2, b"06"), (3, b"FACE"), (4, b"QUORVEL TEST"), (5, b"20261215"), (6, b"24"), (7, b"32"),
                     (8, b"0"), (9, b"1"), (10, b"1"), (11, b"PNG"), (12, b"SRGB")], face_png)),
    (13, tagged(13, [(2, b"07")] + image_fields(b"4", 48, 40, b"1", b"1000", b"JP2L", b"8", b"0"), latent_jp2)),
]
idcs = [0, 1, 2, 3, 4, 5, 6, 7]
listed = [(t, i) for (t, _), i in zip(records, idcs)]
bodies = [b for _, b in records]


def offset_of(header, index):
    return len(header) + sum(len(b) for b in bodies[:index])


full_header = type1(listed)
full = full_header + b"".join(bodies)
open("full.an2", "wb").write(full)

# Damaged copies; each keeps the records before the damage.
# The file ends inside record 7 (the Group 4 signature).
open("cut.an2", "wb").write(full[:offset_of(full_header, 5) + 20])
# Record 5 (uncompressed Type-14) lost its final FS.
end5 = offset_of(full_header, 4)
open("no_fs.an2", "wb").write(full[:end5 - 1] + full[end5:])
# 1.003 calls record 3 a Type-14; the file holds the binary Type-4 there.
wrong = [(14, 1) if i == 1 else e for i, e in enumerate(listed)]
h = type1(wrong)
open("cnt_type.an2", "wb").write(h + b"".join(bodies))
# 1.003 lists only the first five records after Type-1.
h = type1(listed[:5])
open("cnt_short.an2", "wb").write(h + b"".join(bodies))
# 1.003 announces nine records and lists eight.
h = type1(listed, count=9)
open("cnt_count.an2", "wb").write(h + b"".join(bodies))
# Record 6's length (the uncompressed signature) points past the end.
at = offset_of(full_header, 4)
open("long.an2", "wb").write(full[:at] + struct.pack(">I", len(full)) + full[at + 4:])

for i, b in enumerate(bodies):
    print("record %d type %d offset %d length %d" % (i + 2, records[i][0], offset_of(full_header, i), len(b)))
print("full.an2: %d bytes" % len(full))
