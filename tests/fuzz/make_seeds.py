#!/usr/bin/env python3
"""Seed corpora for the fuzz harnesses: make_seeds.py VINTRELS_PROGRAM OUTPUT_FOLDER.

Writes OUTPUT_FOLDER/corpus/{decompress,roundtrip,avi,y4m,tables}: small y4m streams, AVI
files that the tool codes with every method, and from their stream headers and first frames
the inputs of the decompress and table harnesses. Keep the output out of the repository."""
import os, random, struct, subprocess, sys
random.seed(7)
V = sys.argv[1]
root = sys.argv[2]
for d in ["decompress", "roundtrip", "avi", "y4m", "tables"]:
    os.makedirs(f"{root}/corpus/{d}", exist_ok=True)
def put(d, name, data):
    open(f"{root}/corpus/{d}/{name}", "wb").write(data)
def rnd(n): return bytes(random.getrandbits(8) for _ in range(n))
# y4m seeds: small frames, smooth content
def y4m(w, h, frames, extra=""):
    s = f"YUV4MPEG2 W{w} H{h} F25:1 Ip A0:0 C422{extra}\n".encode()
    for f in range(frames):
        s += b"FRAME\n" + bytes(((i * 3 + f * 7) // 5) & 255 for i in range(2 * w * h))
    return s
for i, (w, h, n) in enumerate([(4, 2, 1), (8, 6, 2), (16, 12, 3), (2, 1, 1)]):
    put("y4m", f"y{i}", y4m(w, h, n))
put("y4m", "cut", y4m(8, 4, 2)[:-5])
# AVI seeds from the tool, every method, some raw
tmp = f"{root}/work"; os.makedirs(tmp, exist_ok=True)
open(f"{tmp}/a.y4m", "wb").write(y4m(16, 12, 3))
open(f"{tmp}/b.bgr", "wb").write(rnd(14 * 10 * 3 * 2))
open(f"{tmp}/c.bgra", "wb").write(rnd(8 * 6 * 4 * 2))
avis = []
for m in ["left", "gradient", "median"]:
    subprocess.run([V, "encode", "-q", "-y", "--yuy2-method", m, "--field-threshold", "4", f"{tmp}/a.y4m", f"{tmp}/y-{m}.avi"], check=True)
    avis.append(f"y-{m}")
for m in ["left", "left-decorr", "gradient-decorr", "convert"]:
    subprocess.run([V, "encode", "-q", "-y", "--rgb-method", m, "--raw", "14x10:bgr24", f"{tmp}/b.bgr", f"{tmp}/b-{m}.avi"], check=True)
    avis.append(f"b-{m}")
    if m != "convert":
        subprocess.run([V, "encode", "-q", "-y", "--rgb-method", m, "--raw", "8x6:bgra", f"{tmp}/c.bgra", f"{tmp}/c-{m}.avi"], check=True)
        avis.append(f"c-{m}")
for a in avis:
    data = open(f"{tmp}/{a}.avi", "rb").read()
    put("avi", a, data)
    # strf header and first frame for the decompress and table seeds
    i = data.find(b"strf")
    size = struct.unpack("<I", data[i+4:i+8])[0]
    hdr = data[i+8:i+8+size]
    j = data.find(b"00dc", data.find(b"movi"))
    fsize = struct.unpack("<I", data[j+4:j+8])[0]
    frame = data[j+8:j+8+fsize]
    w, h, planes, bits = struct.unpack("<iiHH", hdr[4:16])
    if len(hdr) > 44:
        text = hdr[44:]
        put("tables", a, bytes([random.getrandbits(8), (len(text) - 1) // 8 + 1]) + text + rnd(64))
        # decompress layout: flags(table 7 = raw text), bits, method, depth, shape, w, h, len16, text, frame
        famcode = {16: 0, 24: 1, 32: 2}[bits & ~7]
        for out in range(4):
            flags = 7 | (out << 3) | (0x20 if a.startswith("y") else 0)
            seed = bytes([flags, famcode, hdr[40], hdr[41], 0, w & 255, h & 255]) + struct.pack("<H", len(text)) + text + frame
            put("decompress", f"{a}-{out}", seed)
# built-in table choices with random frames
for t in range(7):
    for out in range(4):
        put("decompress", f"builtin-{t}-{out}", bytes([t | (out << 3), [0,0,0,1,1,1,0][t], [0,1,2,0,64,65,0][t], [16,16,16,24,24,24,16][t], 0, 8, 6]) + rnd(200))
put("decompress", "raw-yuy2", bytes([0, 0, 0, 0, 2, 8, 6]) + rnd(96))
put("decompress", "raw-uyvy", bytes([0, 0, 0, 0, 3, 8, 6]) + rnd(96))
# round trip: every kind and method byte
for kind in range(4):
    for methods in range(0, 128, 5):
        put("roundtrip", f"r{kind}-{methods}", bytes([kind | (random.randrange(48) << 2), methods, random.randrange(48), random.randrange(40)]) + rnd(random.randrange(0, 600)))
