"""The rules that tie options together, through python3-sane on the virtual scanner "first"
(scenarios/first.vscan: feeder with duplex, front and back; no halftones; ultrasonic "Disable" only).
Each case starts from a freshly opened device and runs its steps in order."""
import sys

import _sane
import sane

S, I = 1, 32
OPTIONS, PARAMS = 2, 4
FIX = 65536.0

# (case, steps); a step is one of
#   ("set", name, value, info)   the set succeeds and reports the reload bits `info` (None: not checked)
#   ("refused", name, value)     the set fails
#   ("get", name, value)         the option reads `value`
#   ("unreadable", name)         reading fails (inactive option)
#   ("caps", name, on, off)      capability bits `on` set and `off` clear, in the rules' terms: "S clear"
#                                (not settable now) is what a frontend sees as inactive with S kept
#   ("constraint", name, value)  the option's range or list
#   ("title", name, title)
CASES = [
    ("Lineart makes drop-out and despeckle settable and the colour tables inactive", [
        ("set", "mode", "Lineart", OPTIONS | PARAMS),
        ("caps", "color-dropout", S, I), ("caps", "adv-color-dropout", 0, S | I),
        ("caps", "despeckle", S, I), ("caps", "despeckle-ratio", 0, S),
        ("caps", "red-gamma-table", I, 0), ("caps", "gamma-table", I, 0),
        ("caps", "brightness", 0, S), ("caps", "contrast", 0, S),
        ("caps", "binarization", S, I), ("caps", "binarization-value", S, I),
        ("caps", "background-processing", 0, S), ("caps", "background-processing-setting", I, 0),
        ("caps", "gray-doc-type", 0, S),
    ]),
    ("back to Color resets the drop-out", [
        ("set", "mode", "Lineart", None), ("set", "color-dropout", "Red", OPTIONS),
        ("caps", "adv-color-dropout", S, I), ("set", "adv-color-dropout", 1, OPTIONS),
        ("caps", "binarization", 0, S),
        ("set", "mode", "Color", OPTIONS | PARAMS),
        ("unreadable", "color-dropout"), ("caps", "color-dropout", 0, S),
        ("unreadable", "adv-color-dropout"), ("caps", "adv-color-dropout", 0, S),
        ("set", "mode", "Gray", None), ("get", "color-dropout", "No color dropout"), ("set", "mode", "Color", None),
        ("caps", "red-gamma-table", 0, I), ("caps", "brightness", S, 0),
    ]),
    ("turning the drop-out colour off turns advanced drop-out off", [
        ("set", "mode", "Gray", None), ("set", "color-dropout", "Blue", None),
        ("set", "adv-color-dropout", 1, None), ("set", "color-dropout", "No color dropout", OPTIONS),
        ("unreadable", "adv-color-dropout"), ("caps", "adv-color-dropout", 0, S),
        ("set", "color-dropout", "Blue", None), ("get", "adv-color-dropout", 0),
    ]),
    ("Gray offers the gray multistream list", [
        ("set", "mode", "Gray", OPTIONS | PARAMS), ("caps", "gray-doc-type", S, 0),
        ("constraint", "multistream-list", ["No Multi-Stream", "Gray + BW"]),
        ("set", "multistream-list", "Gray + BW", OPTIONS), ("refused", "multistream-list", "Color + Gray"),
        ("set", "mode", "Color", None),
        ("constraint", "multistream-list", ["No Multi-Stream", "Color + Gray", "Color + BW", "Color + Gray + BW"]),
        ("get", "multistream-list", "No Multi-Stream"),
    ]),
    ("Auto Detection opens the automatic colour options of the sides scanned", [
        ("set", "mode", "Auto Detection", None), ("caps", "multistream-list", 0, S),
        ("caps", "auto-color-front-sensitivity", S, 0), ("caps", "auto-color-back-mode", S, 0),
        ("set", "source", "ADF Back", OPTIONS | PARAMS),
        ("caps", "auto-color-front-noncolor-mode", 0, S), ("caps", "auto-color-back-noncolor-mode", S, 0),
        ("set", "source", "ADF Front", None),
        ("caps", "auto-color-front-mode", S, 0), ("caps", "auto-color-back-sensitivity", 0, S),
        ("set", "mode", "Gray", None), ("caps", "auto-color-front-mode", 0, S),
    ]),
    ("read-only and shown-only options", [
        ("refused", "padscan-count", 5),
        ("refused", "serial-number", "XYZ"), ("get", "serial-number", "BK0001"),
        ("unreadable", "additional-length-detection-length"),
        ("refused", "mode", "Infrared"),
    ]),
    ("cache mode lists and counts", [
        ("set", "cachemode", "Memory Size", 0),
        ("set", "cachemode", "Page Number", OPTIONS),
        ("caps", "cachemode-use-default", I, 0), ("caps", "cachemode-value", S, 0),
        ("constraint", "cachemode-value", (1, 25, 1)), ("get", "cachemode-value", 3),
        ("title", "cachemode-value", "Page Number"),
        ("set", "cachemode", "None", OPTIONS),
        ("title", "cachemode-use-default", "Infinite"), ("get", "cachemode-use-default", 1),
        ("constraint", "cachemode-value", (1, 100, 1)), ("caps", "cachemode-value", 0, S),
        ("set", "cachemode-use-default", 0, OPTIONS), ("caps", "cachemode-value", S, 0),
    ]),
    ("binarization methods", [
        ("set", "mode", "Lineart", None),
        ("set", "binarization", "Fixed Processing", OPTIONS),
        ("constraint", "binarization-value", (0, 255, 1)), ("get", "binarization-value", 128),
        ("title", "binarization-value", "Threshold"),
        ("set", "binarization", "Dynamic Threshold", OPTIONS),
        ("constraint", "binarization-value", (1, 30, 1)), ("get", "binarization-value", 20),
        ("set", "binarization", "Diffusion", OPTIONS), ("caps", "binarization-value", 0, S),
    ]),
    ("despeckle and its dot threshold range", [
        ("set", "mode", "Lineart", None), ("set", "despeckle", 1, OPTIONS),
        ("caps", "despeckle-ratio", S, 0), ("set", "despeckle-ratio", 3, OPTIONS),
        ("constraint", "despeckle-dotsnumber", (0, 48, 1)),
        ("set", "despeckle", 0, OPTIONS), ("caps", "despeckle-dotsnumber", 0, S),
    ]),
    ("rotation, blank page, split image", [
        # the image library detects the orientation: "Auto Orientation" and its mode
        ("constraint", "rotate", ["None", "90", "180", "270", "Auto Orientation"]),
        ("set", "rotate", "Auto Orientation", OPTIONS), ("caps", "auto-orientation-mode", S, I),
        ("set", "rotate", "90", OPTIONS), ("unreadable", "auto-orientation-mode"),
        ("set", "blank-page-removal", 1, OPTIONS), ("caps", "blank-page-threshold", S, 0),
        ("set", "blank-page-removal", 0, OPTIONS), ("caps", "blank-page-threshold", 0, S),
        ("set", "split-image", "Vertical", 0),
    ]),
    ("automatic crop and deskew", [
        ("set", "autocropdeskew", 1, OPTIONS),
        ("caps", "crop-adjust-top", S, I), ("caps", "crop-adjust-right", S, I),
        ("caps", "center-alignment", 0, S), ("caps", "additional-length-detection", 0, S),
        ("caps", "bg-color-setting", 0, S),
        ("set", "autocropdeskew", 0, OPTIONS),
        ("caps", "crop-adjust-left", I, S), ("caps", "center-alignment", S, 0), ("caps", "bg-color-setting", S, 0),
    ]),
    ("additional length follows the scan length", [
        ("set", "additional-length-detection", "Enable", OPTIONS),
        ("caps", "additional-length-detection-length", 0, I),
        ("constraint", "additional-length-detection-length", (0.0, 0.0, 0.0)),
        # 1770 of 4200 lines at 300 dpi leave 8.1 inches
        ("set", "br-y", 9825000 / FIX, OPTIONS | PARAMS),
        ("constraint", "additional-length-detection-length", (0.0, 530841 / FIX, 0.0)),
        ("set", "additional-length-detection-length", 9.0, None),
        ("get", "additional-length-detection-length", 530841 / FIX),
        # 355.558 mm is 4199.5 lines, cut to 4199: 1/300 inch (218.45/65536) is left; the range's
        # maximum is the whole 4200 lines and leaves nothing
        ("set", "br-y", 23301849 / FIX, None), ("get", "additional-length-detection-length", 218 / FIX),
        ("set", "br-y", 23304601 / FIX, None), ("get", "additional-length-detection-length", 0.0),
        ("set", "additional-length-detection", "Disable", OPTIONS),
        ("unreadable", "additional-length-detection-length"),
        ("set", "tl-y", 10.0, PARAMS),
    ]),
    ("background processing settings", [
        ("set", "background-processing", "Smooth", OPTIONS),
        ("caps", "background-processing-sensitivity", 0, I), ("title", "background-processing-setting", "Mode"),
        ("constraint", "background-processing-setting", ["Auto", "Moire"]),
        # smoothing tells Moire from Auto only from sensitivity 2 on
        ("caps", "background-processing-setting", I, 0),
        ("set", "background-processing-sensitivity", 2, OPTIONS), ("caps", "background-processing-setting", 0, I),
        ("set", "background-processing-setting", "Moire", 0),
        ("set", "background-processing", "Removal", OPTIONS),
        ("title", "background-processing-setting", "Fill Color"),
        ("constraint", "background-processing-setting", ["White", "Auto"]),
        ("get", "background-processing-setting", "White"),
        ("set", "background-processing-setting", "Auto", 0),
        ("set", "background-processing", "Smooth", OPTIONS), ("get", "background-processing-setting", "Moire"),
        ("set", "background-processing", "Removal", OPTIONS), ("get", "background-processing-setting", "Auto"),
        ("set", "background-processing", "None", OPTIONS), ("unreadable", "background-processing-setting"),
    ]),
    ("reload bits of plain values", [
        ("set", "resolution", 200, PARAMS), ("set", "preview", 1, PARAMS), ("set", "tl-x", 5.0, PARAMS),
        ("set", "br-x", 100.0, PARAMS), ("set", "center-alignment", 0, 0), ("set", "invert", 1, 0),
        ("set", "source", "ADF Front", OPTIONS | PARAMS),
    ]),
]


def shown(on, off):
    """The capability bits a frontend sees for a rule's bits: an option not settable now is inactive and
    keeps S."""
    if off & S:
        return on | S | I, off & ~(S | I)
    return on, off


def run_case(device, title, steps):
    errors = []
    dev = sane.open(device)
    raw = dev.dev
    index = {}
    for opt in raw.get_options():
        if opt[1]:
            index[opt[1]] = opt[0]

    def descriptor(name):
        return raw.get_options()[index[name]]

    for step in steps:
        kind, name = step[0], step[1]
        where = "%s: %r" % (title, step)
        try:
            if kind == "set":
                info = raw.set_option(index[name], step[2])
                if step[3] is not None and (info & (OPTIONS | PARAMS)) != step[3]:
                    errors.append("%s: info %d" % (where, info))
            elif kind == "refused":
                try:
                    raw.set_option(index[name], step[2])
                    errors.append("%s: accepted" % where)
                except _sane.error:
                    pass
            elif kind == "get":
                got = raw.get_option(index[name])
                if got != step[2]:
                    errors.append("%s: read %r" % (where, got))
            elif kind == "unreadable":
                try:
                    errors.append("%s: read %r" % (where, raw.get_option(index[name])))
                except _sane.error:
                    pass
            elif kind == "caps":
                cap = descriptor(name)[7]
                on, off = shown(step[2], step[3])
                if (cap & on) != on or (cap & off) != 0:
                    errors.append("%s: capabilities 0x%x" % (where, cap))
            elif kind == "constraint":
                got = descriptor(name)[8]
                if got != step[2]:
                    errors.append("%s: constraint %r" % (where, got))
            elif kind == "title":
                got = descriptor(name)[2]
                if got != step[2]:
                    errors.append("%s: title %r" % (where, got))
        except _sane.error as e:
            errors.append("%s: %s" % (where, e))
    dev.close()
    return errors


def check(device):
    sane.init()
    errors = []
    for title, steps in CASES:
        errors += run_case(device, title, steps)
    sane.exit()
    if errors:
        print("\n".join(errors))
        sys.exit(1)
    print("%d option rule cases hold" % len(CASES))
