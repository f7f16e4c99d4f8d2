"""Reference results of the toolkit tests from scipy, OpenCV and numpy.
usage: toolkit_reference.py label|morph|solve IN OUT
label: cases of (w, h: uint32, mask bytes); writes per case scipy's labels, OpenCV's labels renumbered by
first pixel (int32 each) and OpenCV's boxes and counts (left, top, width, height, area: int32 per region).
morph: cases of (w, h, rx, ry, dilate, bits, banded, top, bottomAfter, left, rightAfter: int32, mask); writes
the mask after the operation. solve: cases of (n: int32, matrix, rhs: float64); writes the solution.
perspective: cases of (four source and four target points: int32 x, y); writes OpenCV's 3 x 3 matrix (float64).
warp: cases of (w, h, channels, left, top, ow, oh, four source and four target points: int32, image bytes);
writes OpenCV's inverse-mapped linear warp (border 0) of the output box.
bigint: cases of (a, b: 16 int32 words each, shift count: int32); writes Python's a + b, a - b, a * b,
truncated a / b and its remainder, a << n, a >> n (16 words each, signs and 225-bit magnitudes as the
toolkit keeps them) and the decimal text of a (72 bytes, zero-padded). det: cases of (n: int32, n * n
matrices of 16 words); writes sympy's determinant as 16 words.
pack: cases of (w, h, polarity: int32, bytes w * h); writes numpy's packbits of the rows (MSB first), then
unpackbits of those bits scaled to 0 and 255.
turn: cases of (w, h, from, to, turn: int32, image); writes numpy's rot90 of the converted image.
smooth: cases of (w, h, passes, code: int32, plane); writes the plane after the passes by the border rules."""
import sys

import numpy as np


def label(data, out):
    import cv2  # slow to load: only where used
    from scipy import ndimage
    at = 0
    while at < len(data):
        w, h = np.frombuffer(data, dtype=np.uint32, count=2, offset=at)
        at += 8
        mask = np.frombuffer(data, dtype=np.uint8, count=int(w * h), offset=at).reshape(h, w)
        at += int(w * h)
        sp, _ = ndimage.label(mask == 255, structure=np.ones((3, 3), dtype=int))
        out.write(sp.astype(np.int32).tobytes())
        n, cv, stats, _ = cv2.connectedComponentsWithStats((mask == 255).astype(np.uint8), connectivity=8)
        order = {}
        for v in cv.ravel():
            if v != 0 and v not in order:
                order[v] = len(order) + 1
        renumbered = np.zeros_like(cv)
        for old, new in order.items():
            renumbered[cv == old] = new
        out.write(renumbered.astype(np.int32).tobytes())
        rows = [stats[old][[0, 1, 2, 3, 4]] for old, _ in sorted(order.items(), key=lambda kv: kv[1])]
        out.write(np.array(rows, dtype=np.int32).reshape(-1, 5).tobytes())


def morph(data, out):
    import cv2  # slow to load: only where used
    at = 0
    while at < len(data):
        w, h, rx, ry, dilate, bits, banded, top, bottom, left, right = np.frombuffer(
            data, dtype=np.int32, count=11, offset=at)
        at += 44
        mask = np.frombuffer(data, dtype=np.uint8, count=int(w * h), offset=at).reshape(h, w)
        at += int(w * h)
        kernel = np.ones((2 * ry + 1, 2 * rx + 1), dtype=np.uint8)
        marked = ((mask & bits) != 0).astype(np.uint8)
        band = np.ones((h, w), dtype=np.uint8)
        if banded:
            band[:] = 0
            band[:, :max(left, 0)] = 1
            band[:, right + 1:] = 1
            band[:max(top, 0), :] = 1
            band[bottom + 1:, :] = 1
        if dilate:
            change = cv2.dilate(marked & band, kernel) != 0
            result = np.where(change, mask | bits, mask)
        else:
            if banded:
                change = cv2.dilate((1 - marked) & band, kernel) != 0
            else:
                change = cv2.erode(marked, kernel) == 0
            result = np.where(change, mask & (~np.uint8(bits)), mask)
        out.write(result.astype(np.uint8).tobytes())


def solve(data, out):
    at = 0
    while at < len(data):
        n = int(np.frombuffer(data, dtype=np.int32, count=1, offset=at)[0])
        at += 8
        m = np.frombuffer(data, dtype=np.float64, count=n * n, offset=at).reshape(n, n)
        at += 8 * n * n
        rhs = np.frombuffer(data, dtype=np.float64, count=n, offset=at)
        at += 8 * n
        out.write(np.linalg.solve(m, rhs).astype(np.float64).tobytes())


def points(data, at):
    v = np.frombuffer(data, dtype=np.int32, count=16, offset=at).astype(np.float32).reshape(2, 4, 2)
    return v[0], v[1]


def perspective(data, out):
    import cv2  # slow to load: only where used
    for at in range(0, len(data), 64):
        src, dst = points(data, at)
        out.write(cv2.getPerspectiveTransform(src, dst).astype(np.float64).tobytes())


def warp(data, out):
    import cv2  # slow to load: only where used
    at = 0
    while at < len(data):
        w, h, ch, left, top, ow, oh = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=7, offset=at))
        src, dst = points(data, at + 28)
        at += 28 + 64
        image = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=at).reshape(h, w, ch)
        at += w * h * ch
        back = cv2.getPerspectiveTransform(dst, src) @ np.array([[1, 0, left], [0, 1, top], [0, 0, 1]], float)
        result = cv2.warpPerspective(image, back, (ow, oh), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                                     borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        out.write(result.astype(np.uint8).tobytes())


WORDS = 16
LIMIT = 1 << 225


def from_words(words):
    magnitude = 0
    for limb in words[1:]:
        magnitude = magnitude << 15 | int(limb)
    return words[0] != 0, magnitude


def to_words(negative, magnitude):
    magnitude %= LIMIT
    limbs = [(magnitude >> (15 * (14 - i))) & 0x7FFF for i in range(15)]
    return np.array([0x7FFF if negative else 0] + limbs, dtype=np.int32).tobytes()


def signed(value):
    return to_words(value < 0 and value != 0, abs(value))


def bigint(data, out):
    size = 4 * (2 * WORDS + 1)
    for at in range(0, len(data), size):
        words = np.frombuffer(data, dtype=np.int32, count=2 * WORDS + 1, offset=at)
        an, am = from_words(words[:WORDS])
        bn, bm = from_words(words[WORDS:2 * WORDS])
        n = int(words[2 * WORDS])
        a = -am if an else am
        b = -bm if bn else bm
        out.write(signed(a + b))
        out.write(signed(a - b))
        out.write(to_words(an != bn, am * bm))
        if bm == 0:
            out.write(to_words(an != bn, 0))
            out.write(to_words(an, am))
        else:
            out.write(to_words(an != bn, am // bm))
            out.write(to_words(an, am % bm))
        out.write(to_words(an, am << n))
        out.write(to_words(an, am >> n))
        out.write(str(a).encode().ljust(72, b'\0'))


def det(data, out):
    import sympy  # slow to load: only here

    at = 0
    while at < len(data):
        n = int(np.frombuffer(data, dtype=np.int32, count=1, offset=at)[0])
        at += 4
        values = []
        for _ in range(n * n):
            negative, magnitude = from_words(np.frombuffer(data, dtype=np.int32, count=WORDS, offset=at))
            values.append(-magnitude if negative else magnitude)
            at += 4 * WORDS
        out.write(signed(int(sympy.Matrix(n, n, values).det())))


def pack(data, out):
    at = 0
    while at < len(data):
        w, h, polarity = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=3, offset=at))
        at += 12
        rows = np.frombuffer(data, dtype=np.uint8, count=w * h, offset=at).reshape(h, w)
        at += w * h
        bits = np.packbits(rows != 0, axis=1)
        if not polarity:
            bits = ~bits
        out.write(bits.astype(np.uint8).tobytes())
        unpacked = np.unpackbits(bits, axis=1, count=w)
        out.write(np.where(unpacked != 0, 255 if polarity else 0, 0 if polarity else 255).astype(np.uint8).tobytes())


LAYOUT_BYTES = {2: 1, 4: 3, 8: 4, 16: 4}
RGB_AT = {4: [0, 1, 2], 8: [0, 1, 2], 16: [1, 2, 3]}


def convert(image, source, target):
    if source == target:
        return image
    if target == 2:
        rgb = image[..., RGB_AT[source]].astype(np.int32)
        return ((10 * rgb[..., 0] + 19 * rgb[..., 1] + 3 * rgb[..., 2]) >> 5).astype(np.uint8)[..., None]
    pad = image[..., 3 if source == 8 else 0] if source in (8, 16) else np.zeros(image.shape[:2], np.uint8)
    rgb = [image[..., i] for i in RGB_AT[source]]
    if target == 4:
        return np.stack(rgb, axis=-1)
    return np.stack(rgb + [pad] if target == 8 else [pad] + rgb, axis=-1)


def turn(data, out):
    at = 0
    while at < len(data):
        w, h, source, target, k = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=5, offset=at))
        at += 20
        n = w * h * LAYOUT_BYTES[source]
        image = np.frombuffer(data, dtype=np.uint8, count=n, offset=at).reshape(h, w, LAYOUT_BYTES[source])
        at += n
        # k: 1 a quarter turn counter-clockwise, 2 a half turn, 3 a quarter turn clockwise.
        out.write(np.ascontiguousarray(np.rot90(convert(image, source, target), k={1: 1, 2: 2, 3: -1}[k])).tobytes())


SMOOTH_TYPES = {1: np.int8, 0x10000001: np.uint8, 2: np.int16, 0x10000002: np.uint16, 3: np.int32,
                0x10000003: np.uint32, 4: np.int64, 0x10000004: np.uint64, 5: np.float32, 6: np.float64}


def entering(plane, code):
    if code in (5, 6):
        return np.trunc(plane).astype(np.int64).astype(np.int32)
    if code in (3, 0x10000003, 4, 0x10000004):
        return (plane.astype(np.int64) & 0xFFFFFFFF).astype(np.uint32).view(np.int32)
    return plane.astype(np.int32)


def stored(values, code):
    kind = SMOOTH_TYPES[code]
    if code in (5, 6):
        return values.astype(kind)
    return values.astype(np.int64).astype(kind)


def smooth_pass(v):
    h, w = v.shape
    padded = np.zeros((h + 2, w + 2), dtype=np.int64)
    padded[1:-1, 1:-1] = v
    kernel = [[1, 2, 1], [2, 4, 2], [1, 2, 1]]
    s = sum(kernel[dy][dx] * padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3))
    edge_x = np.zeros((h, w), bool)
    edge_x[:, [0, -1]] = True
    edge_y = np.zeros((h, w), bool)
    edge_y[[0, -1], :] = True
    interior = s >> 4
    edge = np.trunc(s / 12).astype(np.int64)
    corner = np.trunc(s / 9).astype(np.int64)
    return np.where(edge_x & edge_y, corner, np.where(edge_x | edge_y, edge, interior)).astype(np.int32)


def smooth(data, out):
    at = 0
    while at < len(data):
        w, h, passes, code = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=4, offset=at))
        at += 16
        kind = SMOOTH_TYPES[code]
        plane = np.frombuffer(data, dtype=kind, count=w * h, offset=at).reshape(h, w)
        at += w * h * np.dtype(kind).itemsize
        for _ in range(passes):
            plane = stored(smooth_pass(entering(plane, code)), code)
        out.write(plane.astype(kind).tobytes())


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as out:
        modes = {'label': label, 'morph': morph, 'solve': solve, 'perspective': perspective, 'warp': warp,
                 'bigint': bigint, 'det': det, 'pack': pack, 'turn': turn, 'smooth': smooth}
        modes[mode](data, out)


if __name__ == '__main__':
    main()
