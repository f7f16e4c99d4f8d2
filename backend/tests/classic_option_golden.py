"""The options a classic scanner's ability records and non-volatile block decide, per virtual model
(virtual-scanner/scenarios/classic-*.vscan): name -> (constraint, value) as python3-sane reads them."""

MODES = ["Lineart", "Gray", "Color", "Auto Detection"]
FEEDER = ["ADF Duplex", "ADF Front", "ADF Back"]
LETTER_WIDTH = 215.9  # 2550 / 300 inch
PREFEED_TIME = ((0.5, 5.0, 0.0), 2.0)

GOLDEN = {
    # feeder only, 2550 x 4200 (1/300 inch), 600 dpi, counters 1234 and 56789
    "classic-ae": {
        "mode": (MODES, "Color"),
        "resolution": ((75, 600, 1), 300),
        "source": (FEEDER, "ADF Duplex"),
        "br-x": ((0.0, LETTER_WIDTH, 0.0), LETTER_WIDTH),
        "br-y": ((0.0, 355.6, 0.0), 355.6),
        "serial-number": (None, "AE0001-NVM"),
        "padscan-count": (None, 1234),
        "roller-count": (None, 56789),
        "prefeed": (None, 0),
        "prefeed-time": PREFEED_TIME,
    },
    # flatbed 2550 x 3508 and feeder 2550 x 3600, 600 dpi, counters 42 and 7000
    "classic-bi": {
        "mode": (MODES, "Color"),
        "resolution": ((75, 600, 1), 300),
        "source": (["Automatic", "Flatbed"] + FEEDER, "Automatic"),
        "br-x": ((0.0, LETTER_WIDTH, 0.0), LETTER_WIDTH),
        "br-y": ((0.0, 304.8, 0.0), 304.8),
        "serial-number": (None, "BI0001-NVM"),
        "padscan-count": (None, 42),
        "roller-count": (None, 7000),
        "prefeed": (None, 0),
        "prefeed-time": PREFEED_TIME,
    },
}


def close(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return abs(a - b) < 0.01
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    return a == b


def differences(model, options, values):
    """The golden rows `options` (name -> constraint) and `values` (name -> value) do not meet."""
    found = []
    for name, (constraint, value) in GOLDEN[model].items():
        if name not in options:
            found.append("%s: no such option" % name)
            continue
        if not close(options[name], constraint):
            found.append("%s: constraint %r, expected %r" % (name, options[name], constraint))
        if not close(values.get(name), value):
            found.append("%s: value %r, expected %r" % (name, values.get(name), value))
    return found
