#!/usr/bin/env python3
"""Makes the sample clip: a slow camera pan over a photograph, as 4:2:2 YUV4MPEG2.

Usage: make-sample.py PHOTO.ppm OUT.y4m [WIDTH HEIGHT FRAMES]
The photograph is a binary PPM (P6), e.g. from `djpeg photo.jpg > photo.ppm`.
"""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "expects an 8-bit binary PPM"
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def main():
    photo, out = sys.argv[1], sys.argv[2]
    width, height, frames = (int(a) for a in (sys.argv[3:6] or (320, 240, 10)))
    pw, ph, rgb = read_ppm(photo)
    # Scale the photograph down by an integer box filter so the pan covers real detail.
    scale = max(1, min(pw // (width * 2), ph // (height * 2)))
    sw, sh = pw // scale, ph // scale
    small = bytearray(sw * sh * 3)
    for y in range(sh):
        for x in range(sw):
            acc = [0, 0, 0]
            for dy in range(scale):
                row = ((y * scale + dy) * pw + x * scale) * 3
                for dx in range(scale):
                    for c in range(3):
                        acc[c] += rgb[row + dx * 3 + c]
            n = scale * scale
            o = (y * sw + x) * 3
            small[o:o + 3] = bytes((a + n // 2) // n for a in acc)
    with open(out, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A0:0 C422\n" % (width, height))
        for i in range(frames):
            # A diagonal pan, a few pixels a frame, like a hand-held camera drifting.
            ox = (sw - width) * i // max(1, frames * 3)
            oy = (sh - height) * i // max(1, frames * 4)
            ys, us, vs = bytearray(), bytearray(), bytearray()
            for y in range(height):
                row = ((oy + y) * sw + ox) * 3
                for x in range(width):
                    r, g, b = small[row + x * 3:row + x * 3 + 3]
                    ys.append(clamp(round(0.299 * r + 0.587 * g + 0.114 * b)))
                    if x % 2 == 0:
                        us.append(clamp(round(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)))
                        vs.append(clamp(round(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)))
            f.write(b"FRAME\n" + ys + us + vs)


if __name__ == "__main__":
    main()
