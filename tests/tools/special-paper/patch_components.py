"""A patch-code decoder over ImageMagick's connected components, the outside measure of the patch-code
tests and benchmark: the black components of a page (-connected-components 8), the bars among them (long,
thin, across the page), the four nearest the top edge, their thicknesses (area over length, which a small
skew does not change) and the pattern they make, looked up in the table of labels."""
import re
import subprocess

# Bar pattern (bit 3 the bar nearest the edge, 1 wide) of each label 1..10.
PATTERNS = {1: 12, 2: 9, 3: 10, 4: 6, 5: 5, 6: 3, 7: 14, 8: 13, 9: 11, 10: 7}
LABELS = {p: label for label, p in PATTERNS.items()}

LINE = re.compile(r"^\s*(\d+):\s+(\d+)x(\d+)\+(\d+)\+(\d+)\s+\S+\s+(\d+)\s+(\S+)")


def components(path, convert="convert"):
    """The black components of a page that do not touch its edges (the scanner background around a skewed
    sheet does): dicts with x, y, w, h (bounding box) and area."""
    out = subprocess.run([convert, path, "-colorspace", "gray", "-threshold", "50%", "-define",
                          "connected-components:verbose=true", "-connected-components", "8", "null:"],
                         capture_output=True, text=True, check=True).stdout
    found, width, height = [], 0, 0
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        w, h, x, y, area = (int(m.group(i)) for i in (2, 3, 4, 5, 6))
        width, height = max(width, x + w), max(height, y + h)
        if re.match(r"(gray|srgb|rgb)a?\(0(,0)*(,0)*\)|#000", m.group(7).replace("%", "")):
            found.append({"x": x, "y": y, "w": w, "h": h, "area": area})
    return [c for c in found if c["x"] > 0 and c["y"] > 0 and c["x"] + c["w"] < width and c["y"] + c["h"] < height]


def horizontal_bars(found, width, dpi):
    """Components at least an inch long across a page of WIDTH pixels and at least four times longer than
    thick, top to bottom."""
    bars = [c for c in found if c["w"] >= dpi and c["w"] >= 4 * c["h"] and c["w"] <= width]
    return sorted(bars, key=lambda c: c["y"])


def vertical_bars(found, dpi):
    bars = [c for c in found if c["h"] >= dpi and c["h"] >= 4 * c["w"]]
    return sorted(bars, key=lambda c: c["x"])


def thickness(bar, across):
    return bar["area"] / float(bar["w"] if across else bar["h"])


def pattern(bars, across=True):
    """The pattern of four bars in order from the edge, or 0 when they are not two sizes."""
    if len(bars) < 4:
        return 0
    t = [thickness(b, across) for b in bars[:4]]
    narrow = min(t)
    bits = [1 if v > 1.5 * narrow else 0 for v in t]
    value = bits[0] * 8 + bits[1] * 4 + bits[2] * 2 + bits[3]
    return value if value in LABELS else 0


def decode(path, width, dpi, convert="convert"):
    """The label of the page (0 for none) and its top bar set."""
    bars = horizontal_bars(components(path, convert), width, dpi)
    top = bars[:4]
    return LABELS.get(pattern(top), 0), top
