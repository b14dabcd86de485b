#!/usr/bin/env python3
"""Seed corpora for the fuzz harnesses: make_seeds.py VINTRELS_PROGRAM OUTPUT_FOLDER.

Writes OUTPUT_FOLDER/corpus/{decompress,roundtrip,avi,avi_shapes,y4m,tables,messages,api,kernels}:
small y4m streams, AVI files that the tool codes with every method, programs of AVI shapes
(deep lists, index fan-out, index bombs), and from the coded files' stream headers and first
frames the inputs of the decompress, table and library harnesses; message programs for
fuzz_messages (the host sequences of faults the codec once had among them); and frames of
every layout, method and option for fuzz_api; for fuzz_kernels, inputs of every kernel member,
pictures that defeat the median restore's carry guess and the inputs of the faults it found.
Keep the output out of the repository."""
import os, random, re, struct, subprocess, sys
random.seed(7)
V = sys.argv[1]
root = sys.argv[2]
for d in ["decompress", "roundtrip", "avi", "avi_shapes", "y4m", "tables", "messages", "api",
          "kernels"]:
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
# the other samplings and the header's tags that the tool records
def y4m_with(params, w, h, frames, plane_bytes, frame_params=""):
    s = f"YUV4MPEG2 {params}\n".encode()
    for f in range(frames):
        s += f"FRAME{frame_params}\n".encode() + bytes(((i * 5 + f) // 3) & 255 for i in range(plane_bytes))
    return s
put("y4m", "c420", y4m_with("W8 H6 F25:1 It A16:15 C420jpeg XCOLORRANGE=LIMITED", 8, 6, 2, 48 + 2 * 12))
put("y4m", "c420-fields", y4m_with("W8 H8 F25:1 Ib A10:11 C420paldv", 8, 8, 1, 64 + 2 * 16))
put("y4m", "notag", y4m_with("W4 H3 F30000:1001", 4, 3, 1, 12 + 2 * 4))
put("y4m", "mono", y4m_with("W6 H2 F25:1 Cmono", 6, 2, 2, 12, " Ip"))
# AVI shape programs (tests/cli/support/avi_shapes.h): an options byte, then steps
shapes = {
    "plain": [7, 0, 40, 0, 0, 3, 0, 1, 2, 9, 0, 5, 0],
    "deep": [0, 0, 9, 0, 3, 0x3F, 0x9C, 0, 17, 0, 4, 0, 3, 0],
    "deep-riffs": [4, 3, 0x3F, 0x9C, 0, 5, 0, 8, 3, 0x3F, 0x9C, 0, 30, 0],
    "deep-indexed": [7, 3, 0x3F, 0x9C, 14, 0xE8, 3],
    "fan-out": [6, 14, 0xFF, 0x7F, 5, 14, 0xFF, 0x7F, 8, 14, 0xFF, 0x7F],
    "many-indexes": [6] + [14, 3, 0, 5] * 200,
    "super-bomb": [6, 14, 0xF4, 1, 5, 6, 0xFF, 7],
    "entry-bomb": [6, 14, 10, 0, 7, 0xFF, 0xFF, 5],
    "counts-lie": [6, 14, 10, 0, 7, 0xFF, 0xFF, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 1, 0xFF, 0xFF, 0xFF, 0xFF, 9, 2, 0xFF, 0xFF, 0xFF, 0xFF, 5],
    "old-index": [1, 14, 20, 0, 2, 7, 1, 0, 30, 0, 9, 0, 3, 0, 0, 0, 9, 1, 3, 0, 0, 0],
    "audio-first": [15, 2, 5, 0, 4, 0, 2, 6, 1, 8, 0, 7, 0, 13, 1, 0],
    "cut": [7, 14, 50, 0, 3, 4, 0, 0, 9, 0, 11, 0x30, 0, 0, 0],
    "poked": [7, 14, 50, 0, 10, 0x20, 0, 0, 0, 0x41, 12, 0, 5, 0],
}
for name, program in shapes.items():
    put("avi_shapes", name, bytes(program))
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
for name, data in [("c420", y4m_with("W16 H12 F25:1 It A16:15 C420jpeg XCOLORRANGE=LIMITED", 16, 12, 2, 192 + 2 * 48)),
                   ("mono", y4m_with("W16 H4 F25:1 Im A1:1 Cmono", 16, 4, 2, 64, " It"))]:
    open(f"{tmp}/{name}.y4m", "wb").write(data)
    subprocess.run([V, "encode", "-q", "-y", f"{tmp}/{name}.y4m", f"{tmp}/y-{name}.avi"], check=True)
    avis.append(f"y-{name}")
for a in avis:
    data = open(f"{tmp}/{a}.avi", "rb").read()
    put("avi", a, data)
    # damaged ones for the recovering reader: cut inside the frames, and without indexes
    put("avi", f"{a}-cut", data[:len(data) * 2 // 3])
    put("avi", f"{a}-noindex", data.replace(b"indx", b"JUNK").replace(b"ix00", b"JUNK").replace(b"idx1", b"JUNK"))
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
    # fuzz_api, header mode: the header, a record size, a layout, a threshold (4, as coded),
    # threads and a capacity, then the first frame; whole, cut, and shorter than a word
    for layout in range(6):
        api = bytes([1]) + struct.pack("<H", len(hdr)) + hdr + bytes([0, layout, 4, 3, 5])
        put("api", f"header-{a}-{layout}", api + frame)
        put("api", f"header-{a}-{layout}-cut", api + frame[:len(frame) // 2])
        put("api", f"header-{a}-{layout}-short", api + frame[:2])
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

# fuzz_api, coding mode: a layout (an index into the library's layouts), the shape (bit 7
# noise; low four bits all set: large), width and height, the method and options, more
# options, threshold, threads of coding and decoding, a capacity, the decoding layout, the
# damage (how, cut, flips), then the pixels.
for layout in range(6):
    yuv = layout < 2
    methods = [0, 2, 3, 1] if yuv else [0, 1, 4, 5]
    for k, m in enumerate(methods):
        for shape, w, h in [(0, 7, 3), (0x80, 23, 5), (0x8F, 119, 60), (0x0F, 160, 48)]:
            w = w + 1 if yuv and w % 2 else w
            opts = m | (0x20 if k == 3 else 0)
            damage = [[0, 0], [1, 128], [2, 2], [3, 1], [4 | 1, 200, 9, 0, 0x40]][(k + shape) % 5]
            put("api", f"code-{layout}-{m}-{w}x{h}", bytes([0, layout, shape, w - 1, h - 1, opts, 0,
                [4, 255, 0, 71][k], [1, 3, 0, 3][k], [3, 1, 4, 0][k], k * 60, 1 + 4 * k] + damage) + rnd(random.randrange(0, 200)))
for layout in (2, 4):
    for m in (1, 2, 3):
        put("api", f"code-{layout}-yuy2-{m}", bytes([0, layout, 0x80, 13, 5, 0x10 | m, 0, 2, 3, 3, 9, 1, 2, 3]))
# raw 4:2:2 headers, with frames whole and cut short (refused before the capacity is looked at)
for fourcc in (b"YUY2", b"UYVY"):
    raw_header = struct.pack("<IiiHHIIiiII", 40, 8, 4, 1, 16, struct.unpack("<I", fourcc)[0], 64, 0, 0, 0, 0)
    for n, name in [(64, "whole"), (30, "cut")]:
        put("api", f"header-raw-{fourcc.decode()}-{name}", bytes([1]) + struct.pack("<H", 40) + raw_header + bytes([0, 2, 4, 3, 5]) + rnd(n))
for extra, name in [(0x1F, "bad-tables"), (0, "older")]:
    put("api", f"code-{name}", bytes([0, 2, 0, 9, 4, 0xC5 if name == "older" else 5, extra, 1, 0, 0, 0, 1, 0, 0]))

# Message programs, in the layout fuzz_messages.cpp reads: an opcode byte and its arguments.
EDGES = [0, -1, -2**31, 2**31 - 1, 46341, 65536, 16384, 8192, 8191, 11586, 2, 3, 1, 256, -2, 4097]
def side(v):  # the byte that Side() turns into v
    if 0 < v <= 72: return v - 1
    if -40 <= v < 0: return 160 + (-v - 1)
    return next(b for b in range(200, 256) if EDGES[b % 16] == v)
def pick(slot, flags=0, mask=0xC):  # a byte that selects slot (mod 3) with these flag bits
    return next(b for b in range(256) if b % 3 == slot and b & mask == flags)
FULL_SIZE, THRESHOLD, YUY2M, RGBM, RGBA, TOPDOWN, SWAP, RGBOUT = range(8)
YUY2, UYVY, RGB24, RGB32 = range(4)
def setting(key, choice): return [0, key, choice]
def raw(slot, kind, w, h, bits=0, size=1, seed=0): return [1, slot, kind, side(w), side(h), bits, size, seed]
def cquery(i, r, c=None): return [2, i, r, pick(0, 4) if c is None else pick(c)]
def getformat(i, r, c, key=None, choice=0):  # optionally a setting changed before the header
    return [3, i, r, c, 0 if key is None else next(b for b in range(128, 256) if b % 8 == key and (b >> 3) % 8 == choice)]
def getsize(i, r, c=None): return [4, i, r, pick(0, 4) if c is None else pick(c)]
def cbegin(i, r, c): return [5, i, r, c]
def compress(i, r, c, e): return [6, i, r, c, e]
def cend(i): return [7, i]
def dquery(i, s, o=None, ex=False): return [8, i, s, pick(0, 4 | (8 if ex else 0)) if o is None else pick(o, 8 if ex else 0)]
def dgetformat(i, s, o): return [9, i, s, o]
def outslot(slot, kind, shape, bits=0): return [10, slot, kind, shape, bits]
def dbegin(i, s, o): return [11, i, s, o]
def decompress(i, s, o, length=0, stated=0): return [12, i, s, o, length, stated]
def dend(i): return [13, i]
def openclose(i): return [14, i]
def verify(i, e): return [15, i, e]
def damage(c, at, x): return [16, c, at - 4, x]
def other(which, value): return [17, which, value]
ENTRY = lambda e: 2 * e      # decompress source: a kept coded frame
RAW = lambda r: 2 * r + 1    # decompress source: a raw slot
def program(name, *ops):
    put("messages", name, bytes(b for op in ops for b in op))
def stream(i, r, c, e):  # what a host sends to compress one frame
    return [getformat(i, r, c), cquery(i, r, c), getsize(i, r, c), cbegin(i, r, c), compress(i, r, c, e)]
# The size answered, then the setting that decides it changed before the stream begins.
program("size-answer-then-setting",
        setting(RGBA, 0), setting(FULL_SIZE, 1), raw(0, RGB32, 64, 64, seed=1),
        getformat(0, 0, 0), getsize(0, 0, 0), setting(FULL_SIZE, 0), cbegin(0, 0, 0),
        compress(0, 0, 0, 0), verify(1, 0))
program("size-answer-then-setting-yuy2",
        setting(FULL_SIZE, 1), raw(0, YUY2, 64, 48, seed=3), getsize(0, 0), getformat(0, 0, 0),
        setting(FULL_SIZE, 0), cbegin(0, 0, 0), compress(0, 0, 0, 0), verify(0, 0))
# A header size asked without an instance, the method setting changed, then the header.
program("header-size-without-instance", setting(YUY2M, 1), openclose(1),
        getformat(1, 0, 1, YUY2M, 7))
# 4:2:2 headers with 8 bits per pixel: a frame of w*h bytes, compressed and decompressed into.
program("yuy2-8bit-compress",
        raw(0, YUY2, 16, 4, bits=0x80, size=0, seed=1), cquery(0, 0), *stream(0, 0, 0, 0))
program("uyvy-8bit-compress",
        raw(1, UYVY, 16, 4, bits=0x80, size=0, seed=1), cquery(0, 1), *stream(0, 1, 0, 0))
program("yuy2-8bit-decompress",
        raw(0, YUY2, 16, 4, seed=1), *stream(0, 0, 0, 0), outslot(0, YUY2, 1, bits=0x80),
        dquery(0, ENTRY(0), 0), dbegin(0, ENTRY(0), 0), decompress(0, ENTRY(0), 0))
program("yuy2-8bit-convert",
        raw(0, YUY2, 16, 4, bits=0x80, size=0, seed=1), outslot(0, RGB24, 1),
        dquery(0, RAW(0), 0), decompress(0, RAW(0), 0))
# A frame cut short, its header stating no byte count.
for k, (kind, w, h) in enumerate([(YUY2, 32, 8), (RGB24, 13, 7), (RGB32, 9, 9)]):
    program(f"no-byte-count-{k}", setting(RGBOUT, 0), raw(0, kind, w, h, seed=5),
            *stream(0, 0, 0, 0), dgetformat(0, ENTRY(0), 0),
            decompress(0, ENTRY(0), 0, length=1, stated=1),
            decompress(1, ENTRY(0), 0, length=2, stated=1))
# Round trips of every kind and method, on two instances taking turns, fields on and off.
methods = {YUY2: [(YUY2M, c) for c in range(3)], UYVY: [(YUY2M, c) for c in range(3)],
           RGB24: [(RGBM, c) for c in range(4)], RGB32: [(RGBM, c) for c in range(3)]}
for kind, choices in methods.items():
    for key, choice in choices:
        for w, h, threshold in [(8, 6, 0), (22, 9, 1), (64, 3, 0), (7, 5, 4)]:
            if kind in (YUY2, UYVY) and w % 2:
                w += 1
            program(f"round-{kind}-{key}-{choice}-{w}x{h}-{threshold}",
                    setting(key, choice), setting(THRESHOLD, threshold),
                    raw(0, kind, w, h, seed=w), raw(1, kind, w, h + 1, seed=h | 1),
                    *stream(0, 0, 0, 0), *stream(1, 1, 1, 1), compress(0, 0, 0, 2),
                    setting(THRESHOLD, 1), verify(1, 0), verify(0, 1), verify(0, 2),
                    dgetformat(0, ENTRY(1), 0), decompress(0, ENTRY(1), 0),
                    dgetformat(1, ENTRY(0), 1), decompress(1, ENTRY(0), 1), dend(1), cend(0))
# The settings changing under begun streams; top-down requests; swapped fields; closes.
program("settings-between-frames",
        raw(0, YUY2, 16, 12, seed=7), *stream(0, 0, 0, 0), setting(THRESHOLD, 1),
        compress(0, 0, 0, 1), setting(SWAP, 1), setting(TOPDOWN, 1), outslot(0, RGB32, 1 | 32),
        dquery(0, ENTRY(1), 0), dbegin(0, ENTRY(1), 0), decompress(0, ENTRY(1), 0),
        setting(RGBOUT, 1), dgetformat(1, ENTRY(0), 1), decompress(1, ENTRY(0), 1),
        openclose(0), decompress(0, ENTRY(0), 1), openclose(0), verify(0, 0), verify(1, 1))
program("raw-conversions",
        raw(0, YUY2, 10, 4, seed=1), raw(1, UYVY, 10, 4, seed=2), outslot(0, RGB24, 1),
        outslot(1, RGB32, 1), dquery(0, RAW(0), 0), decompress(0, RAW(0), 0),
        decompress(0, RAW(1), 1), dgetformat(1, RAW(1), 2), decompress(1, RAW(1), 2),
        raw(2, RGB24, 10, 4, seed=3), cquery(0, 2, 0), getformat(0, 2, 0), setting(RGBM, 3),
        getformat(1, 2, 1), getsize(1, 2, 1), cbegin(1, 2, 1), compress(1, 2, 1, 0), verify(0, 0))
program("odd-headers",
        raw(0, YUY2, 15, 4), raw(1, RGB24, 0, 4), raw(2, RGB32, 46341, 46341),
        cquery(0, 0), cquery(0, 1), cquery(0, 2), getsize(0, 0), getsize(0, 1), getsize(0, 2),
        getformat(0, 2, 0), raw(2, RGB24, 16384, 8192), getformat(0, 2, 1), getsize(0, 2, 1),
        raw(2, RGB24, 8, -6), getformat(0, 2, 2), getsize(0, 2, 2), cbegin(0, 2, 2),
        compress(0, 2, 2, 0), raw(1, YUY2, 8, 4, size=2), *stream(0, 1, 0, 1),
        damage(0, 40, 0x41), dquery(1, ENTRY(1)), damage(1, 44, 0xFF), cbegin(0, 1, 1),
        other(0, 2), other(1, 0), other(2, 0), other(3, 0), other(5, 0x81), other(0x85, 9))
program("memory-runs-out",
        raw(0, RGB24, 20, 10, seed=9), other(4, 3), *stream(0, 0, 0, 0),
        dgetformat(0, ENTRY(0), 0), decompress(1, ENTRY(0), 0), openclose(1), openclose(1),
        *stream(1, 0, 1, 1), decompress(1, ENTRY(1), 0))
# Settings changing between the answers a host sizes its blocks by and their use.
for kind, key, first, then in [(YUY2, YUY2M, 1, 2), (YUY2, YUY2M, 2, 1), (RGB24, RGBM, 2, 0),
                                (RGB24, RGBM, 1, 3), (RGB32, RGBM, 0, 1)]:
    program(f"header-size-then-method-{kind}-{first}-{then}", setting(key, first),
            raw(0, kind, 16, 4, seed=1), getformat(0, 0, 0, key, then), *stream(0, 0, 1, 0),
            verify(1, 0))
program("size-answers-for-two-inputs",
        setting(FULL_SIZE, 1), raw(0, YUY2, 64, 48, seed=3), raw(1, YUY2, 8, 4),
        getformat(0, 0, 0), getsize(0, 0, 0), getsize(0, 1), setting(FULL_SIZE, 0),
        cbegin(0, 0, 0), compress(0, 0, 0, 0), verify(1, 0))

# fuzz_kernels: the first byte picks the member (an index into the harness's cases, read from
# its kCases so that a case added anywhere keeps these right), the rest its sizes, tables and
# data.
def kernel_cases():
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_kernels.cpp")).read()
    block = text[text.index("const Case kCases[] = {"):]
    return re.findall(r'\{"(\w+)",', block[:block.index("};")])
KERNEL_CASE_NAMES = kernel_cases()
KERNEL_CASES = len(KERNEL_CASE_NAMES)
for case in range(KERNEL_CASES):
    for n in (8, 40, 200, 900):
        put("kernels", f"member-{case}-{n}", bytes([case]) + rnd(n))
RESTORE_MEDIAN, DECODE_MEDIAN, MEDIAN_PART = (
    KERNEL_CASE_NAMES.index(name) for name in ("restoreMedian", "decodeYuy2Median", "restoreMedianPart"))
def width(w):  # the bytes ShapeOf reads for a width of w (65 to 1088) pixels
    return bytes([0x40]) + struct.pack("<H", w - 65)
def picture(kind, a, b, c):  # the bytes Picture reads for a picture of one of its kinds
    return bytes([kind, a, b, c]) + rnd(4) + rnd(1) + bytes([0])
# Lines wider and narrower than what a redo keeps (2048 bytes), flat each but all different,
# gradients, flat then noise, alternating, alike; lines and fields.
for kind in range(2, 12):
    for w, lines, stride in ((1031, 9, 0), (70, 33, 0), (300, 17, 3), (1088, 5, 3)):
        shape = width(w) + bytes([lines, stride, 0])
        put("kernels", f"median-{kind}-{w}x{lines}-{stride}",
            bytes([RESTORE_MEDIAN]) + shape + bytes([1]) + picture(kind, 37, 50, 9) + bytes([1, 3]))
        put("kernels", f"median-parts-{kind}-{w}x{lines}-{stride}",
            bytes([MEDIAN_PART]) + shape + bytes([1]) + picture(kind, 37, 50, 9) +
            bytes([kind % 2, 0xEE, 1, 5, 9]) + bytes(random.getrandbits(8) for _ in range(40)))
        put("kernels", f"median-stream-{kind}-{w}x{lines}-{stride}",
            bytes([DECODE_MEDIAN, 1]) + width(w) + bytes([lines, stride]) + picture(kind, 37, 50, 9) +
            bytes([1, 0, 0, 0x11, 3, 5]))
# Faults the harness found, now fixed: pointer arithmetic below a buffer's start in the YUY2
# and RGB left coders' tails and in the median rows' redo.
put("kernels", "fault-uyvy-left-tail",
    bytes([KERNEL_CASE_NAMES.index("encodeUyvyLeft"), 0x1E, 0x00, 0x04]))
put("kernels", "fault-rgb-left-tail",
    bytes([KERNEL_CASE_NAMES.index("encodeTopDownRgb24Decorr"), 0x00, 0x00, 0x05, 0x10]))
put("kernels", "fault-median-redo", bytes([RESTORE_MEDIAN, 0xE3, 0xE3, 0xE3, 0xD3, 0xD3, 0x03, 0x00]))
