"""What the analysers of Ardour's renders share: PASS/FAIL lines and reading a WAV file."""

import struct

failures = 0


def report(ok, text):
    """Prints one PASS or FAIL line and counts the failures."""
    global failures
    print(("PASS: " if ok else "FAIL: ") + text, flush=True)
    if not ok:
        failures += 1


def exit_code():
    return 1 if failures else 0


def read_first_channel(path):
    """The first channel of a PCM (16, 24, 32 bit) or 32-bit float WAV file, and its rate."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"FAIL: {path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        chunk = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = list(struct.unpack("<HHIIHH", chunk[:16]))
            if fmt[0] == 0xFFFE and len(chunk) >= 26:   # extensible: the sub-format's tag
                fmt[0] = int.from_bytes(chunk[24:26], "little")
        elif cid == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise SystemExit(f"FAIL: {path}: no format or data chunk")
    tag, channels, rate, _, _, bits = fmt
    width = bits // 8
    step = channels * width
    if tag == 3 and width == 4:
        return list(struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4]))[::channels], rate
    if tag != 1 or width not in (2, 3, 4):
        raise SystemExit(f"FAIL: {path}: unsupported WAV format {tag}, {bits} bits")
    scale = float(1 << (bits - 1))
    return [int.from_bytes(body[i:i + width], "little", signed=True) / scale
            for i in range(0, len(body) - step + 1, step)], rate
