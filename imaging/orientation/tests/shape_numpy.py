"""Recomputes, with numpy and the formulas as written, what the shape analysis gives for traced contours:
the centroid-distance signature (128 bytes), its Fourier descriptor (16 values), the angle profile from the
centroid and its 64 quantised bytes. Reads the file the test wrote (one contour a block) and fails on the
first relative difference above 1e-9 (against 1 for values below 1), or any byte that differs."""
import math
import sys

import numpy as np

TWO_PI = 2 * math.pi


def resample(s, n):
    m = len(s)
    pos = np.arange(n) * m / n
    low = np.floor(pos).astype(int)
    frac = pos - low
    return s[low] * (1 - frac) + s[(low + 1) % m] * frac


def profile(x, y, cx, cy, flag):
    dx, dy = x - cx, y - cy
    r = np.sqrt(dx * dx + dy * dy)
    theta = np.arccos(np.clip(-dy / r, -1, 1))
    theta = np.where(dx < 0, TWO_PI - theta, theta)
    prev = theta[0] - TWO_PI if theta[0] >= 7 * math.pi / 4 else theta[0]
    total = 0.0 if flag == 1 else math.pi
    out = [total]
    for t in theta[1:]:
        d = t - prev
        total += d - TWO_PI if d > math.pi else d + TWO_PI if d < -math.pi else d
        out.append(total)
        prev = t
    return np.array(out)


def quantise(r, m):
    L = len(r)
    def byte(v, positive):
        b = int(127 * v / (4 * math.pi) + 0.5) & 0xFF
        return b - 256 if b > 127 else b
    if L == m:
        return [byte(v, v >= 0) for v in r]
    positive = r[0] >= 0
    K = m * (L - 1) // L
    out = []
    for i in range(m):
        l, o = i * L // m, (i * L) % m
        nxt = 0 if (L < m and i > K) else l + 1
        a, b = r[l], r[nxt if nxt < L else 0]
        delta = a - b
        if delta > 7 * math.pi / 4:
            v = ((m - o) * a + o * (b + (2 * TWO_PI if delta >= 15 * math.pi / 4 else TWO_PI))) / m
            if v >= 2 * TWO_PI:
                v -= 2 * TWO_PI
        elif delta < -7 * math.pi / 4:
            v = ((m - o) * a + o * b - (2 * TWO_PI if delta <= -15 * math.pi / 4 else TWO_PI)) / m
            if v < -2 * TWO_PI:
                v += 2 * TWO_PI
        else:
            v = ((m - o) * a + o * b) / m
        out.append(byte(v, positive))
    return out


def check(name, ours, theirs, exact):
    ours, theirs = np.asarray(ours, dtype=float), np.asarray(theirs, dtype=float)
    if ours.shape != theirs.shape:
        sys.exit("%s: %d values against %d" % (name, len(ours), len(theirs)))
    worst = float(np.max(np.abs(ours - theirs) / np.maximum(1.0, np.abs(theirs)))) if len(ours) else 0.0
    if worst > (0 if exact else 1e-9):
        sys.exit("%s differs by %g" % (name, worst))
    return worst


def main():
    lines = open(sys.argv[1]).read().split("\n")
    worst = 0.0
    blocks = 0
    for at in range(0, len(lines) - 1, 6):
        pts = np.array([int(v) for v in lines[at].split()[1:]], dtype=float)
        x, y = pts[0::2], pts[1::2]
        sig = [int(v) for v in lines[at + 1].split()]
        desc = [float(v) for v in lines[at + 2].split()]
        prof = [float(v) for v in lines[at + 3].split()]
        quant = [int(v) for v in lines[at + 4].split()]
        flag = int(lines[at + 5])
        cx, cy = x.mean(), y.mean()
        d = np.sqrt((x - cx) ** 2 + (y - cy) ** 2)
        v = resample(d, 128)
        v = v * 128.0 / v.max()
        check("signature", sig, np.trunc(v).astype(int), True)
        X = np.abs(np.fft.fft(v) / math.sqrt(128))
        worst = max(worst, check("descriptor", desc, (10000 * X / X[0])[:16], False))
        p = profile(x, y, cx, cy, flag)
        worst = max(worst, check("profile", prof, p, False))
        check("quantised profile", quant, quantise(p, 64), True)
        blocks += 1
    print("%d contours, largest difference %.3g" % (blocks, worst))


main()
