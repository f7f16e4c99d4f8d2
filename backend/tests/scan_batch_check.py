#!/usr/bin/python3
"""Scans through scanimage and our backend under vscan-run.

  scan_batch_check.py batch VSCAN_PAGE SCENARIO SHEETS [scanimage options...]
      scanimage --batch writes SHEETS page files whose pixels are the scenario's pages after the
      default job gamma, and ends quietly on the empty feeder
  scan_batch_check.py batch-duplex VSCAN_PAGE SCENARIO SHEETS [scanimage options...]
      the same for a duplex batch: 2 x SHEETS page files, the front and then the rear of each sheet
  scan_batch_check.py batch-rear VSCAN_PAGE SCENARIO SHEETS [scanimage options...]
      the same for a batch of the rear sides: SHEETS page files, each the rear of its sheet
  scan_batch_check.py batch-flipped FLIP VSCAN_PAGE SCENARIO SHEETS [scanimage options...]
      the same for a batch asked to rotate: each page is the scenario's page turned by pnmflip FLIP
  scan_batch_check.py bw-batch VSCAN_PAGE SCENARIO SHEETS IMAGES RULE [scanimage options...]
      a batch with IMAGES page files per sheet (multistream): each PGM or PPM is the sheet's page after
      the default job gamma; each PBM follows RULE from the page's gray, (3 R + 6 G + B) / 10 for a
      colour page: a number T (black where the gray is below T), pattern:N (black where the gray is
      not above the threshold of halftone pattern N at the pixel's line and column mod 8), pamthreshold:T
      (the bits of pamthreshold -simple at T of 255 on the gray page), or diffusion
      (in every whole 32 x 32 tile the black share is within 3 % of that of pamditherbw -fs), or
      dynamic=HARNESS,DPI,SENSITIVITY (the bits that the harness's lThreshold gives on the device's page)
  scan_batch_check.py batch-scaled VSCAN_PAGE SCENARIO SHEETS REFERENCE_DPI [scanimage options...]
      a batch at a resolution the driver scales to: each page the window's whole pixels and lines at
      --resolution (pnmfile), its PSNR at least PSNR_FLOOR against ImageMagick's resize of the device's
      page drawn at REFERENCE_DPI after the job gamma (a line-art page: check_scaled_bw)
  scan_batch_check.py table VSCAN_PAGE SCENARIO SHEETS REFERENCE_DPI NATIVE_DPIS ROW... -- [options...]
      one batch per row MODE|DPI|Front|Back|Duplex|Flatbed, the scanner plugged in again between them (check_table);
      NATIVE_DPIS: the resolutions the device scans at, comma-separated
  A leading --synth: the scenario's pages are synthetic, drawn at the window's resolution.
  scan_batch_check.py fault STATUS PAGES [scanimage options...]
  scan_batch_check.py event STATUS CODE PAGES [scanimage options...]
      as fault, and the backend's log names the driver's CODE; STATUS "-": the batch ends quietly
  scan_batch_check.py event-pages VSCAN_PAGE SCENARIO STATUS CODE PAGES [scanimage options...]
      as event from a simplex feeder, and page N is sheet N's page after the default job gamma; the
      feeder fed no sheet past the last page
      scanimage --batch ends, without hanging, with an error naming STATUS after PAGES whole page files
  scan_batch_check.py fault-then STATUS PAGES NEXT [scanimage options...]
      the same, then the next job scans: the scanner plugged in again if it went away, a scanimage batch
      of at most NEXT pages ends quietly with NEXT page files
  scan_batch_check.py test-mode [scanimage options...]
      scanimage -T passes
"""
import math
import os
import struct
import subprocess
import sys
import tempfile


# The row of a table being checked, named in every failure; the SANE name of a scanner plugged in again.
ROW = ""
DEVICE = None
HANG_GUARD = 300  # seconds a scan takes before the check calls it hung
# With --synth the scenario's pages are synthetic: the device's page is drawn at the window's resolution.
SYNTH = False


def fail(message):
    print("FAIL: " + (ROW + ": " if ROW else "") + message)
    sys.exit(1)


def device():
    """The first virtual scanner's SANE name, from VSCAN_DEVICES (NAME=BBB:DDD,...), or the one plugged in
    again."""
    if DEVICE:
        return DEVICE
    for item in os.environ.get("VSCAN_DEVICES", "").split(","):
        if "=" in item:
            return "orlix_adv:libusb:" + item.split("=", 1)[1]
    fail("no virtual scanner in VSCAN_DEVICES")
    return ""


def journal_notes(name=None):
    """The text after "note=" of every device event in a virtual scanner's journal, in order: the journal
    of scenario `name`, or the only one."""
    folder = os.environ.get("VSCAN_JOURNAL_DIR", "")
    if name is None:
        journals = [f for f in sorted(os.listdir(folder or ".")) if f.endswith(".journal")]
        if len(journals) != 1:
            fail("journals %r, expected one" % journals)
        name = journals[0][:-len(".journal")]
    with open(os.path.join(folder, name + ".journal"), encoding="utf-8", errors="replace") as journal:
        return [line[len("note="):].rstrip("\n") for line in journal if line.startswith("note=")]


def journal_commands():
    """(cdb, data) of every command in the journal, in order."""
    folder = os.environ.get("VSCAN_JOURNAL_DIR", "")
    journals = [f for f in os.listdir(folder) if f.endswith(".journal")]
    if len(journals) != 1:
        fail("journals %r, expected one" % journals)
    found = []
    with open(os.path.join(folder, journals[0]), encoding="utf-8") as journal:
        for line in journal:
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if "cdb" in fields:
                found.append((bytes.fromhex(fields["cdb"]), bytes.fromhex(fields.get("data", ""))))
    return found


def single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def default_curve():
    """The job table with brightness, contrast and gamma vectors untouched: a gamma of 1.8."""
    exponent = single(100.0 / 180.0)
    return bytes(int(math.pow(single(k / 255.0), exponent) * 255 + 0.5) for k in range(256))


def read_pnm(path, bitmap=False):
    """(kind, width, height, pixel bytes) of a binary PGM or PPM with maxval 255, or with BITMAP also of a
    PBM (its packed rows)."""
    with open(path, "rb") as f:
        return parse_pnm(f.read(), bitmap, path)


def parse_pnm(data, bitmap=False, path="the image"):
    """read_pnm of the file's bytes."""
    fields = []
    at = 0
    while len(fields) < (3 if fields[:1] == ["P4"] else 4):
        while data[at:at + 1].isspace():
            at += 1
        if at >= len(data):
            fail("%s: the header ends after %d of its fields (%d bytes)" % (path, len(fields), len(data)))
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end].decode())
        at = end
    at += 1
    if bitmap and fields[0] == "P4":
        return fields[0], int(fields[1]), int(fields[2]), data[at:]
    kind, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if kind not in ("P5", "P6") or maxval != 255:
        fail("%s: not an 8-bit PGM or PPM (%s, maxval %d)" % (path, kind, maxval))
    return kind, width, height, data[at:]


def control(request):
    """A request to vscan-run's control socket; True when it answered "ok"."""
    import socket
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(os.environ["VSCAN_CONTROL"])
        s.sendall((request + "\n").encode())
        return s.makefile().readline().strip() == "ok"


def twin_devices():
    """The SANE names of a scanner and its twin (scenarios NAME and NAME-twin), from VSCAN_DEVICES."""
    found = dict(item.split("=", 1) for item in os.environ.get("VSCAN_DEVICES", "").split(",") if "=" in item)
    twins = [n for n in found if n + "-twin" in found]
    if len(twins) != 1:
        fail("VSCAN_DEVICES %r: expected a scanner and its twin" % os.environ.get("VSCAN_DEVICES"))
    return "orlix_adv:libusb:" + found[twins[0]], "orlix_adv:libusb:" + found[twins[0] + "-twin"]


def listed_device():
    """The one orlix_adv device scanimage lists (a scanner plugged in again has a new address)."""
    out = subprocess.run(["scanimage", "-f", "%d%n", "-L"], capture_output=True, text=True, check=False)
    names = [line for line in out.stdout.splitlines() if line.startswith("orlix_adv:")]
    if len(names) != 1:
        fail("scanimage lists %r, expected one scanner" % names)
    return names[0]


def device_page(vscan_page, scenario, sheet, width, height, bits, rear=False, dpi=None):
    """The bytes the device sends for a page side, drawn at DPI (a synthetic page; None: its own); a table's
    rows share them."""
    key = (vscan_page, scenario, sheet, width, height, bits, rear, dpi)
    if key not in PAGES:
        PAGES[key] = drawn_page(*key)
    return PAGES[key]


PAGES = {}


def drawn_page(vscan_page, scenario, sheet, width, height, bits, rear, dpi):
    drawn = ["--dpi", str(dpi)] if dpi else []
    return subprocess.run([vscan_page] + drawn + (["--rear"] if rear else []) +
                          [scenario, str(sheet), str(width), str(height), str(bits)], capture_output=True,
                          check=True).stdout


def window_dpi(options):
    """The resolution synthetic pages are drawn at: the window's, or None for generated pages."""
    return int(option_value(options, "--resolution")) if SYNTH and "--resolution" in options else None


def page_sides(sheets, duplex, rear, images=1):
    """(sheet, rear side) of every page file of a batch in order."""
    if duplex:
        return [(k // 2 + 1, k % 2 == 1) for k in range(2 * sheets)]
    return [(k // images + 1, rear) for k in range(sheets * images)]


def scan_batch(folder, pages, options, name=None):
    """scanimage --batch into FOLDER/pageN.pnm on device NAME (the first virtual scanner's by default): it
    must end quietly with PAGES page files."""
    pattern = os.path.join(folder, "page%d.pnm")
    out = subprocess.run(["scanimage", "-d", name or device(), "--format=pnm", "--batch=" + pattern] + options,
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        fail("scanimage exited with %d: %s" % (out.returncode, out.stderr))
    # The empty feeder ends the batch as its normal end: no error text.
    for line in out.stderr.splitlines():
        if "error" in line.lower() or "failed" in line.lower():
            fail("scanimage reported: " + line)
    files = sorted(os.listdir(folder), key=lambda name: int(name[4:-4]))
    if files != ["page%d.pnm" % n for n in range(1, pages + 1)]:
        fail("page files %r, expected %d" % (files, pages))


# Halftone patterns by number: 8 x 8 thresholds, rows top to bottom (pattern 4 repeats a 4 x 4 cell).
HALFTONE_PATTERNS = {
    0: [[127, 201, 174, 147, 120, 46, 73, 100], [103, 83, 56, 110, 137, 157, 184, 130],
        [53, 19, 26, 90, 194, 228, 221, 151], [76, 39, 32, 63, 164, 208, 215, 178],
        [117, 46, 70, 97, 124, 201, 171, 144], [140, 161, 188, 134, 107, 86, 59, 113],
        [194, 228, 221, 154, 53, 19, 26, 93], [167, 208, 215, 181, 80, 39, 32, 66]],
    4: [row + row for row in [[124, 137, 97, 110], [29, 151, 83, 16], [43, 164, 70, 56], [191, 178, 218, 205]]] * 2,
}
TILE = 32
TILE_LIMIT = 0.03


def black_bit(pixels, row, x, y):
    return (pixels[y * row + x // 8] >> (7 - x % 8)) & 1


def tile_shares(pixels, width, height):
    """The black share of every whole TILE x TILE tile of packed PBM rows, row by row of tiles."""
    import numpy
    row = (width + 7) // 8
    packed = numpy.frombuffer(pixels, dtype=numpy.uint8, count=row * height).reshape(height, row)
    bits = numpy.unpackbits(packed, axis=1)[:, :width]
    across, down = width // TILE, height // TILE
    tiles = bits[:down * TILE, :across * TILE].reshape(down, TILE, across, TILE).sum(axis=(1, 3), dtype=numpy.int64)
    return [int(v) / TILE ** 2 for v in tiles.ravel()]


def outside_tool(command):
    """The output of a shell command of netpbm or ImageMagick, run outside vscan-run's preloads (under the
    sanitizer runtime the tools' own leaks would end them)."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run(command, shell=True, capture_output=True, check=True, env=env).stdout


def fs_reference(folder, gray, width, height):
    """pamditherbw -fs of a gray page: the values BT.709-encoded first, so that it dithers them as they are."""
    path = os.path.join(folder, "gray.pgm")
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + gray)
    out = outside_tool("pnmgamma -lineartobt709 %s | pamditherbw -fs | pamtopnm" % path)
    os.remove(path)
    kind, w, h, pixels = parse_pnm(out, bitmap=True)
    if (kind, w, h) != ("P4", width, height):
        fail("pamditherbw gave %s %d x %d" % (kind, w, h))
    return pixels


def pamthreshold_bits(folder, threshold, gray, width, height):
    """PBM rows of pamthreshold -simple on a gray page: black below THRESHOLD (of 255)."""
    path = os.path.join(folder, "threshold.pgm")
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + gray)
    fraction = (int(threshold) - 0.5) / 255
    out = outside_tool("pamthreshold -simple -threshold=%.6f %s | pamtopnm" % (fraction, path))
    os.remove(path)
    kind, w, h, pixels = parse_pnm(out, bitmap=True)
    if (kind, w, h) != ("P4", width, height):
        fail("pamthreshold gave %s %d x %d" % (kind, w, h))
    return pixels


def harness_bits(folder, spec, sent, bits, width, height):
    """PBM rows of lThreshold on the device's page, run by the harness named in `spec`."""
    harness, dpi, sensitivity = spec.split(",")
    page = os.path.join(folder, "device.pnm")
    with open(page, "wb") as f:
        f.write(b"P%d\n%d %d\n255\n" % (6 if bits == 24 else 5, width, height) + sent)
    result = os.path.join(folder, "harness.pbm")
    subprocess.run([harness, page, result, dpi, sensitivity], check=True)
    kind, w, h, pixels = read_pnm(result, bitmap=True)
    if (kind, w, h) != ("P4", width, height):
        fail("the harness gave %s %d x %d for %d x %d" % (kind, w, h, width, height))
    return pixels


def check_bw_rule(n, rule, pixels, gray, width, height, folder, sent=None, bits=8):
    row = (width + 7) // 8
    if len(pixels) < row * height:
        fail("page %d: %d bytes for %d x %d bits" % (n, len(pixels), width, height))
    if rule.startswith("dynamic="):
        want = harness_bits(folder, rule[len("dynamic="):], sent, bits, width, height)
        for y in range(height):
            if pixels[y * row:(y + 1) * row] != want[y * row:(y + 1) * row]:
                x = next(x for x in range(width) if black_bit(pixels, row, x, y) != black_bit(want, row, x, y))
                fail("page %d, line %d, pixel %d: bit %d, lThreshold gives %d" %
                     (n, y, x, black_bit(pixels, row, x, y), black_bit(want, row, x, y)))
        return
    if rule == "diffusion":
        reference = tile_shares(fs_reference(folder, gray, width, height), width, height)
        for k, (got, want) in enumerate(zip(tile_shares(pixels, width, height), reference)):
            if abs(got - want) > TILE_LIMIT:
                fail("page %d, tile %d: black share %.3f, pamditherbw -fs %.3f" % (n, k, got, want))
        return
    want = pamthreshold_bits(folder, rule[len("pamthreshold:"):], gray, width, height) \
        if rule.startswith("pamthreshold:") else rule_bits(rule, gray, width, height)
    got, expected = page_bits(pixels, width, height), page_bits(want, width, height)
    if (got != expected).any():
        import numpy
        y, x = (int(v) for v in numpy.argwhere(got != expected)[0])
        fail("page %d, line %d, pixel %d: bit %d for gray %d" % (n, y, x, int(got[y, x]), gray[y * width + x]))


def page_bits(pixels, width, height):
    """The bits of packed PBM rows, HEIGHT x WIDTH (the padding of each row left out)."""
    import numpy
    row = (width + 7) // 8
    packed = numpy.frombuffer(pixels, dtype=numpy.uint8, count=row * height).reshape(height, row)
    return numpy.unpackbits(packed, axis=1)[:, :width].astype(bool)


def rule_bits(rule, gray, width, height):
    """Packed PBM rows of a gray page under a fixed threshold (black below it) or a halftone pattern (black
    at or below the pattern's value)."""
    import numpy
    page = numpy.frombuffer(gray, dtype=numpy.uint8, count=width * height).reshape(height, width)
    if rule.startswith("pattern:"):
        pattern = numpy.array(HALFTONE_PATTERNS[int(rule[len("pattern:"):])], dtype=numpy.uint8)
        black = page <= numpy.tile(pattern, (height // 8 + 1, width // 8 + 1))[:height, :width]
    else:
        black = page < int(rule)
    return numpy.packbits(black, axis=1).tobytes()


def gray_of_colour(sent):
    """The gray the backend makes of RGB samples: (3 R + 6 G + B) / 10."""
    import numpy
    rgb = numpy.frombuffer(sent, dtype=numpy.uint8).reshape(-1, 3).astype(numpy.uint32)
    return ((3 * rgb[:, 0] + 6 * rgb[:, 1] + rgb[:, 2]) // 10).astype(numpy.uint8).tobytes()


def check_bw_batch(vscan_page, scenario, sheets, images, rule, options, duplex=False, rear=False):
    curve = default_curve()
    bits = 24 if "Color" in options else 8
    sides = page_sides(sheets, duplex, rear, images)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, len(sides), options)
        kinds = []
        for n, (sheet, back) in enumerate(sides, 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n), bitmap=True)
            kinds.append(kind)
            sent = device_page(vscan_page, scenario, sheet, width, height, bits, back, window_dpi(options))
            if kind != "P4":
                if pixels != sent.translate(curve):
                    fail("page %d is not the device's page after the job gamma" % n)
                continue
            gray = sent if bits == 8 else gray_of_colour(sent)
            check_bw_rule(n, rule, pixels, gray, width, height, work, sent, bits)
        print("pages: " + " ".join(kinds))
        if "P4" not in kinds:
            fail("no black-and-white page")


def flipped(folder, kind, width, height, pixels, flip):
    """The image turned or mirrored by pnmflip FLIP."""
    path = os.path.join(folder, "unflipped.pnm")
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (kind.encode(), width, height) + pixels)
    out = subprocess.run(["pnmflip", flip, path], capture_output=True, check=True).stdout
    turned = os.path.join(folder, "flipped.pnm")
    with open(turned, "wb") as f:
        f.write(out)
    os.remove(path)
    result = read_pnm(turned)
    os.remove(turned)
    return result[3]


def expect_as_sent(n, pixels, expected):
    """Page N's pixels are EXPECTED, the device's page after the job gamma."""
    if len(pixels) != len(expected):
        fail("page %d: %d bytes, the device sent %d" % (n, len(pixels), len(expected)))
    if pixels != expected:
        first = next(i for i in range(len(pixels)) if pixels[i] != expected[i])
        fail("page %d differs from the device's page after the job gamma at byte %d: %d, expected %d"
             % (n, first, pixels[first], expected[first]))


def check_batch(vscan_page, scenario, sheets, options, duplex=False, flip=None, rear=False, keep=None, each=None):
    """With KEEP the page files stay in that (empty) folder; EACH(n, sheet, side, sent, path) is called for
    every page with the device's bytes."""
    curve = default_curve()
    with tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryDirectory() as work:
        folder = keep or scratch
        pages = sheets * 2 if duplex else sheets
        scan_batch(folder, pages, options)
        for n in range(1, pages + 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n))
            bits = 24 if kind == "P6" else 8
            if duplex:
                sheet, side = (n + 1) // 2, ["--rear"] if n % 2 == 0 else []
            else:
                sheet, side = n, ["--rear"] if rear else []
            # A quarter turn makes the device's lines the page's columns.
            sent_w, sent_h = (height, width) if flip in ("-cw", "-ccw") else (width, height)
            sent = device_page(vscan_page, scenario, sheet, sent_w, sent_h, bits, bool(side), window_dpi(options))
            expected = sent.translate(curve)
            if flip:
                expected = flipped(work, kind, sent_w, sent_h, expected, flip)
            expect_as_sent(n, pixels, expected)
            print("page %d: %d x %d, %d bits, as sent after the job gamma%s"
                  % (n, width, height, bits, ", turned by pnmflip " + flip if flip else ""))
            if each:
                each(n, sheet, "rear" if side else "front", sent, os.path.join(folder, "page%d.pnm" % n))


def option_value(options, name):
    return float(options[options.index(name) + 1])


def psnr(a, b):
    import numpy
    difference = numpy.frombuffer(a, dtype=numpy.uint8).astype(numpy.float64) - \
        numpy.frombuffer(b, dtype=numpy.uint8).astype(numpy.float64)
    mse = float((difference ** 2).mean())
    return math.inf if mse == 0 else 10 * math.log10(255 ** 2 / mse)


# A scaled page against ImageMagick's resize of the same page drawn at the reference resolution: PSNR of
# a gray or colour page at least PSNR_FLOOR (33.5 to 49 dB measured; another sheet or side gives 17 to
# 22 dB); a line-art page's bits are those of the resized gray page at THRESHOLD wherever it lies more
# than BW_MARGIN from the threshold (the driver's bilinear scale and ImageMagick's filter part by up to
# 25.5 levels on the slopes of the sines, and the scale's truncated weights darken by up to 2 levels).
PSNR_FLOOR = 30.0
THRESHOLD = 128
BW_MARGIN = 32


def resized_reference(vscan_page, scenario, sheet, rear, reference, options, channels, size, curve, work):
    """ImageMagick's resize to SIZE of the device's page side at REFERENCE dpi (after CURVE, if any)."""
    x_mm, y_mm = option_value(options, "-x"), option_value(options, "-y")
    drawn = (int(x_mm / 25.4 * reference), int(y_mm / 25.4 * reference))
    sent = device_page(vscan_page, scenario, sheet, drawn[0], drawn[1], 8 * channels, rear, reference)
    kind = b"P6" if channels == 3 else b"P5"
    source = os.path.join(work, "device.pnm")
    with open(source, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (kind, drawn[0], drawn[1]) + (sent.translate(curve) if curve else sent))
    out = outside_tool("convert %s -resize %dx%d! %s:-" % (source, size[0], size[1], "ppm" if channels == 3 else "pgm"))
    os.remove(source)
    return parse_pnm(out)[3]


def check_scaled_bw(n, pixels, gray, width, height):
    import numpy
    got = page_bits(pixels, width, height)
    page = numpy.frombuffer(gray, dtype=numpy.uint8, count=width * height).reshape(height, width).astype(int)
    wrong = (got != (page < THRESHOLD)) & (numpy.abs(page - (THRESHOLD - 0.5)) > BW_MARGIN)
    if wrong.any():
        y, x = (int(v) for v in numpy.argwhere(wrong)[0])
        fail("page %d, line %d, pixel %d: bit %d, the resized gray %d (%d such bits)"
             % (n, y, x, int(got[y, x]), page[y, x], int(wrong.sum())))
    return int((got != (page < THRESHOLD)).sum())


def check_scaled_batch(vscan_page, scenario, sheets, reference, options, duplex=False, rear=False):
    dpi = option_value(options, "--resolution")
    x_mm, y_mm = option_value(options, "-x"), option_value(options, "-y")
    want = (int(x_mm / 25.4 * dpi), int(y_mm / 25.4 * dpi))
    sides = page_sides(sheets, duplex, rear)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, len(sides), options)
        for n, (sheet, back) in enumerate(sides, 1):
            path = os.path.join(folder, "page%d.pnm" % n)
            described = outside_tool("pnmfile %s" % path).decode().split(":", 1)[1].split()
            if described[0] not in ("PBM", "PGM", "PPM") or (int(described[2]), int(described[4])) != want:
                fail("page %d: pnmfile says %s, expected %d x %d" % (n, " ".join(described), want[0], want[1]))
            kind, width, height, pixels = read_pnm(path, bitmap=True)
            channels = 3 if kind == "P6" else 1
            curve = None if kind == "P4" else default_curve()
            resized = resized_reference(vscan_page, scenario, sheet, back, reference, options, channels, want, curve,
                                        work)
            if kind == "P4":
                near = check_scaled_bw(n, pixels, resized, width, height)
                print("page %d: %d x %d line art, the bits of ImageMagick's resize of the %d-dpi page at %d but %d "
                      "within %d of it" % (n, width, height, reference, THRESHOLD, near, BW_MARGIN))
                continue
            if len(pixels) != len(resized):
                fail("page %d: %d bytes, ImageMagick's resize %d" % (n, len(pixels), len(resized)))
            quality = psnr(pixels, resized)
            if quality < PSNR_FLOOR:
                fail("page %d: PSNR %.2f dB against ImageMagick's resize, below %.1f" % (n, quality, PSNR_FLOOR))
            print("page %d: %d x %d, PSNR %.2f dB against ImageMagick's resize of the %d-dpi page"
                  % (n, width, height, quality, reference))


def plug_again():
    """Unplugs the first virtual scanner and plugs it in again, its feeder full; later scans go to it."""
    global DEVICE
    first = os.environ.get("VSCAN_DEVICES", "").split(",")[0].split("=")[0]
    if not control("unplug " + first) or not control("plug " + first):
        fail("the scanner %s was not plugged in again" % first)
    DEVICE = None
    DEVICE = listed_device()


def check_table(vscan_page, scenario, sheets, reference, native, rows, options):
    """Each row MODE|DPI|SOURCE (Front, Back, Duplex) a batch of the refilled feeder: at a native resolution
    the device's page (gray, colour) or pamthreshold's bits at THRESHOLD (line art), else the scaled checks.
    SOURCE Flatbed: one page, without a glass the feeder's first sheet (the feeder's alignment left out)."""
    global ROW
    for k, row in enumerate(rows):
        mode, dpi, source = row.split("|")
        if k > 0:
            plug_again()
        ROW = row
        if source == "Flatbed":
            arguments = ["--source", "Flatbed", "--batch-count=1", "--resolution", dpi, "--mode", mode] + \
                [o for o in options if not o.startswith("--center-alignment")]
        else:
            arguments = ["--source", "ADF " + source, "--resolution", dpi, "--mode", mode] + options
        pages = 1 if source == "Flatbed" else sheets
        if mode == "Gray":
            arguments += ["--gray-doc-type", "Normal"]
        elif mode == "Lineart":
            arguments += ["--binarization", "Fixed Processing"]
        duplex, rear = source == "Duplex", source == "Back"
        if dpi not in native:
            check_scaled_batch(vscan_page, scenario, pages, reference, arguments, duplex, rear)
        elif mode == "Lineart":
            check_bw_batch(vscan_page, scenario, pages, 1, "pamthreshold:%d" % THRESHOLD, arguments, duplex, rear)
        else:
            check_batch(vscan_page, scenario, pages, arguments, duplex=duplex, rear=rear)
        print("%s: passed" % row)
    ROW = ""


def check_fault(status, pages, options, code=None, sent=None):
    """A device event ends the batch after PAGES pages with the standard STATUS that scanimage prints ("-":
    the batch ends quietly); with CODE, the backend's log names the driver's code and text. With SENT
    (VSCAN_PAGE, SCENARIO) of a simplex feeder, page N is sheet N's page as the device sent it after the job
    gamma, and the feeder fed no sheet past the last page."""
    env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="1")
    with tempfile.TemporaryDirectory() as folder:
        pattern = os.path.join(folder, "page%d.pnm")
        try:
            out = subprocess.run(["scanimage", "-d", device(), "--format=pnm", "--batch=" + pattern] + options,
                                 capture_output=True, text=True, check=False, timeout=HANG_GUARD, env=env)
        except subprocess.TimeoutExpired:
            fail("scanimage did not end within %d s" % HANG_GUARD)
        said = [line for line in out.stderr.splitlines() if line.startswith("scanimage: sane_")]
        print("\n".join(said))
        if status == "-":
            if out.returncode != 0:
                fail("scanimage ended with %d" % out.returncode)
        else:
            if out.returncode == 0:
                fail("scanimage ended with 0 after the fault")
            if not any(status in line for line in said):
                fail("no sane_start/sane_read error naming %r" % status)
            if any("Unknown SANE status" in line for line in said):
                fail("a status outside the standard: %r" % said)
        if code is not None:
            logged = [line for line in out.stderr.splitlines() if "device status %s " % code in line]
            if not logged:
                fail("the log holds no line naming the device code %s" % code)
            print(logged[0])
        files = sorted(name for name in os.listdir(folder) if name.endswith(".pnm"))
        if files != ["page%d.pnm" % n for n in range(1, pages + 1)]:
            fail("page files %r, expected %d" % (files, pages))
        if sent:
            curve = default_curve()
            for n in range(1, pages + 1):
                kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n))
                bits = 24 if kind == "P6" else 8
                expect_as_sent(n, pixels, device_page(sent[0], sent[1], n, width, height, bits).translate(curve))
            fed = len([note for note in journal_notes() if note.startswith("sheet-start")])
            if fed != pages:
                fail("the feeder fed %d sheets for %d pages" % (fed, pages))
            print("pages 1 to %d are the device's, no further sheet fed" % pages)


def check_fault_then(status, pages, following, options):
    check_fault(status, pages, options)
    # A scanner that went away is plugged in again; one still attached refuses the request.
    first = os.environ.get("VSCAN_DEVICES", "").split(",")[0].split("=")[0]
    plugged = control("plug " + first)
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, following, options + ["--batch-count=%d" % following], listed_device())
    print("the next job scanned %d page(s)%s" % (following, " after plugging the scanner in again" if plugged else ""))


def check_test_mode(options):
    out = subprocess.run(["scanimage", "-d", device(), "-T"] + options, capture_output=True, text=True,
                         check=False)
    print(out.stdout)
    print(out.stderr)
    if out.returncode != 0:
        fail("scanimage -T exited with %d" % out.returncode)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--synth"]:
        SYNTH = True
        del sys.argv[1]
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command in ("batch", "batch-duplex", "batch-rear") and len(sys.argv) >= 5:
        check_batch(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:], duplex=command == "batch-duplex",
                    rear=command == "batch-rear")
    elif command == "batch-flipped" and len(sys.argv) >= 6:
        check_batch(sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6:], flip=sys.argv[2])
    elif command == "batch-scaled" and len(sys.argv) >= 6:
        check_scaled_batch(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
    elif command == "table" and "--" in sys.argv[7:]:
        end = sys.argv.index("--", 7)
        check_table(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6].split(","),
                    sys.argv[7:end], sys.argv[end + 1:])
    elif command == "bw-batch" and len(sys.argv) >= 7:
        check_bw_batch(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7:])
    elif command == "fault" and len(sys.argv) >= 4:
        check_fault(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    elif command == "event" and len(sys.argv) >= 5:
        check_fault(sys.argv[2], int(sys.argv[4]), sys.argv[5:], code=sys.argv[3])
    elif command == "event-pages" and len(sys.argv) >= 7:
        check_fault(sys.argv[4], int(sys.argv[6]), sys.argv[7:], code=sys.argv[5], sent=sys.argv[2:4])
    elif command == "fault-then" and len(sys.argv) >= 5:
        check_fault_then(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
    elif command == "test-mode":
        check_test_mode(sys.argv[2:])
    else:
        fail("usage: scan_batch_check.py batch[-duplex] VSCAN_PAGE SCENARIO SHEETS [options] | batch-flipped FLIP "
             "VSCAN_PAGE SCENARIO SHEETS [options] | bw-batch VSCAN_PAGE SCENARIO SHEETS IMAGES RULE "
             "[options] | fault STATUS PAGES [options] | event[-pages VSCAN_PAGE SCENARIO] STATUS CODE PAGES [options] | "
             "fault-then STATUS PAGES NEXT [options] | test-mode [options]")
