"""Splitting and rebuilding WSQ streams segment by segment, for the crafted
inputs and the fuzz seeds. Segments are (marker, body) pairs; the body of a
block start segment includes the entropy-coded data that follows it."""

import struct

SOI, EOI = 0xFFA0, 0xFFA1
SOF, SOB, DTT, DQT, DHT, COM = 0xFFA2, 0xFFA3, 0xFFA4, 0xFFA5, 0xFFA6, 0xFFA8


def split(stream):
    """[(marker, bytes after the marker up to the next marker)] for SOI..EOI."""
    segments = []
    i = 0
    while i + 1 < len(stream):
        marker = struct.unpack(">H", stream[i:i + 2])[0]
        i += 2
        if marker in (SOI, EOI):
            segments.append((marker, b""))
            if marker == EOI:
                break
            continue
        length = struct.unpack(">H", stream[i:i + 2])[0]
        end = i + length
        if marker == SOB:
            # Entropy-coded data runs to the next marker (0xFF not followed by 0).
            while end + 1 < len(stream) and not (stream[end] == 0xFF and stream[end + 1] != 0):
                end += 1
        segments.append((marker, stream[i:end]))
        i = end
    return segments


def join(segments):
    return b"".join(struct.pack(">H", m) + body for m, body in segments)


def scaled_tap(value):
    """sign, scale, magnitude of a tap (six bytes)."""
    sign = 1 if value < 0 else 0
    v = abs(value)
    scale = 0
    while v != 0 and v * 10 < 4294967295 and scale < 9:
        v *= 10
        scale += 1
    return struct.pack(">BBI", sign, scale, int(round(v)))


def dtt_body(first_len, second_len, first_taps=None, second_taps=None):
    """A transform table with groups of ceil(len/2) taps each."""
    def group(n, taps):
        count = (n + 1) // 2
        taps = taps or [0.8526987, 0.37740284, -0.1106244, -0.023849465, 0.037828457]
        return b"".join(scaled_tap(taps[k % len(taps)] / (1 + k // len(taps))) for k in range(count))
    payload = struct.pack(">BB", first_len, second_len) + group(first_len, first_taps) + group(second_len, second_taps)
    return struct.pack(">H", len(payload) + 2) + payload


def frame_body(width, height):
    """A frame header (black 0, white 255, m_shift 128, r_scale 1.0)."""
    payload = struct.pack(">BBHH", 0, 255, height, width) + struct.pack(">BH", 0, 128) + struct.pack(">BH", 0, 1)
    payload += struct.pack(">BH", 2, 0)
    return struct.pack(">H", len(payload) + 2) + payload


def replace(segments, marker, body):
    return [(m, body if m == marker else b) for m, b in segments]
