#!/usr/bin/python3
"""The SANE calls in the orders and error cases the standard gives, through libsane's dll backend (ctypes),
against one device: option descriptors and values, settings inside and outside their constraints, the calls
that need a started image before it, and in every source a scan read to its end, a page cancelled halfway,
a new job after a cancel and a batch ended by the feeder.

  sane_conformance_check.py orlix    the first virtual scanner of vscan-run, through our backend
  sane_conformance_check.py test     SANE's own test backend: every check holds but the faults it is known to
                                     have, which must be found (so the checks are sound and can fail)

Each failed check is printed; the exit status is 1 if any failed (test: any other, or a known one missed).
"""
import ctypes
import os
import re
import sys

from sane_ctypes import (BOOL, BUTTON, CANCELLED, EOF, FIXED, GET, GOOD, GROUP, INT, INVAL, NO_DOCS, SET, SET_AUTO,
                         STRING, UNSUPPORTED, Descriptor, Device, Parameters, Range)

INFO_INEXACT, INFO_RELOAD_OPTIONS, INFO_RELOAD_PARAMS = 1, 2, 4
C_NONE, C_RANGE, C_WORD_LIST, C_STRING_LIST = range(4)
CAP_SOFT_SELECT, CAP_HARD_SELECT, CAP_SOFT_DETECT, CAP_EMULATED, CAP_AUTOMATIC, CAP_INACTIVE, CAP_ADVANCED = (
    1, 2, 4, 8, 16, 32, 64)
UNIT_PIXEL, UNIT_MM, UNIT_DPI = 1, 3, 4
FRAME_GRAY, FRAME_RGB, FRAME_RED, FRAME_GREEN, FRAME_BLUE = range(5)
NAME = re.compile(r"^[a-z][a-z0-9-]*$")
# Pages of a batch; in the last feeder source the batch goes on until the feeder runs out, within a limit.
BATCH_PAGES = 3
BATCH_LIMIT = 40

failures = []
# The test backend of sane-backends 1.2 stores its resolution as the word 50, not as the fixed-point 50 dpi.
TEST_BACKEND_FAULTS = ["option 7 'resolution': value 50 outside its constraint",
                       "option 7 'resolution': its own value 50 reported inexact"]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


class Option:
    """One option's descriptor, copied out of the backend's memory."""

    def __init__(self, index, d):
        self.index = index
        self.name = (d.name or b"").decode()
        self.type, self.unit, self.size, self.cap = d.type, d.unit, d.size, d.cap
        self.constraint_type = d.constraint_type
        self.range = None
        self.words = []
        self.strings = []
        if d.constraint_type == C_RANGE and d.constraint:
            r = Range.from_address(d.constraint)
            self.range = (r.min, r.max, r.quant)
        elif d.constraint_type == C_WORD_LIST and d.constraint:
            count = ctypes.c_int.from_address(d.constraint).value
            self.words = list((ctypes.c_int * (count + 1)).from_address(d.constraint))[1:]
        elif d.constraint_type == C_STRING_LIST and d.constraint:
            array = ctypes.cast(d.constraint, ctypes.POINTER(ctypes.c_char_p))
            k = 0
            while array[k] is not None:
                self.strings.append(array[k].decode())
                k += 1

    def active(self):
        return not self.cap & CAP_INACTIVE

    def settable(self):
        return self.active() and self.cap & CAP_SOFT_SELECT and self.type not in (BUTTON, GROUP)

    def words_count(self):
        return max(1, self.size // ctypes.sizeof(ctypes.c_int))


class Sane:
    def __init__(self, backend):
        self.backend = backend
        self.lib = ctypes.CDLL("libsane.so.1")
        self.lib.sane_get_option_descriptor.restype = ctypes.POINTER(Descriptor)
        self.lib.sane_strstatus.restype = ctypes.c_char_p
        self.handle = ctypes.c_void_p()

    def init(self):
        version = ctypes.c_int()
        status = self.lib.sane_init(ctypes.byref(version), None)
        check(status == GOOD, "sane_init: status %d" % status)
        check(version.value >> 24 == 1, "sane_init: version code major %d, not 1" % (version.value >> 24))

    def device_name(self):
        if self.backend == "test":
            return "test:0"
        first = os.environ["VSCAN_DEVICES"].split(",")[0].split("=", 1)[1]
        return "orlix_adv:libusb:" + first

    def open(self):
        status = self.lib.sane_open(self.device_name().encode(), ctypes.byref(self.handle))
        if not check(status == GOOD, "sane_open(%s): status %d" % (self.device_name(), status)):
            sys.exit(1)

    def options(self):
        found = []
        for i in range(0, 1000):
            d = self.lib.sane_get_option_descriptor(self.handle, i)
            if not d:
                break
            found.append(Option(i, d.contents))
        return found

    def by_name(self):
        return {o.name: o for o in self.options() if o.name}

    def control(self, option, action, value):
        info = ctypes.c_int()
        status = self.lib.sane_control_option(self.handle, option.index, action, value, ctypes.byref(info))
        return status, info.value

    def buffer(self, option):
        if option.type == STRING:
            return ctypes.create_string_buffer(max(1, option.size))
        return (ctypes.c_int * option.words_count())()

    def get(self, option):
        value = self.buffer(option)
        status, _ = self.control(option, GET, value)
        return status, value

    def set_value(self, option, value):
        if option.type == STRING:
            raw = value.encode() if isinstance(value, str) else value
            buffer = ctypes.create_string_buffer(raw, max(option.size, len(raw) + 1))
        else:
            buffer = (ctypes.c_int * option.words_count())(*([value] * option.words_count()))
        status, info = self.control(option, SET, buffer)
        return status, info, buffer

    def set_named(self, name, value):
        options = self.by_name()
        if name not in options or not options[name].settable():
            return False
        o = options[name]
        if o.type == FIXED and not isinstance(value, int):
            value = int(round(value * 65536))
        status, _, _ = self.set_value(o, value)
        return check(status == GOOD, "setting %s to %r: status %d" % (name, value, status))

    def parameters(self):
        p = Parameters()
        status = self.lib.sane_get_parameters(self.handle, ctypes.byref(p))
        check(status == GOOD, "sane_get_parameters: status %d" % status)
        return p

    def read(self, size):
        chunk = ctypes.create_string_buffer(max(1, size))
        length = ctypes.c_int(-1)
        status = self.lib.sane_read(self.handle, chunk, size, ctypes.byref(length))
        return status, length.value


def check_parameters(p, where):
    check(p.format in (FRAME_GRAY, FRAME_RGB, FRAME_RED, FRAME_GREEN, FRAME_BLUE), "%s: frame format %d" % (where, p.format))
    check(p.depth in (1, 8, 16), "%s: depth %d" % (where, p.depth))
    check(p.pixels_per_line > 0, "%s: %d pixels per line" % (where, p.pixels_per_line))
    check(p.lines > 0 or p.lines == -1, "%s: %d lines" % (where, p.lines))
    samples = 3 if p.format == FRAME_RGB else 1
    least = (p.pixels_per_line * samples * p.depth + 7) // 8
    check(p.bytes_per_line >= least, "%s: %d bytes per line for %d pixels of depth %d"
          % (where, p.bytes_per_line, p.pixels_per_line, p.depth))
    if p.format in (FRAME_GRAY, FRAME_RGB):
        check(p.last_frame == 1, "%s: a one-pass frame that is not the last" % where)


def in_constraint(o, word):
    if o.type == BOOL:
        return word in (0, 1)
    if o.constraint_type == C_RANGE and o.range:
        low, high, quant = o.range
        return low <= word <= high and (quant == 0 or (word - low) % quant == 0 or word == high)
    if o.constraint_type == C_WORD_LIST:
        return word in o.words
    return True


def check_descriptors(sane):
    options = sane.options()
    if not check(options, "no option 0"):
        return
    zero = options[0]
    check(zero.type == INT and zero.size == ctypes.sizeof(ctypes.c_int), "option 0 is no SANE_Int")
    check(zero.cap & CAP_SOFT_DETECT and not zero.cap & (CAP_SOFT_SELECT | CAP_HARD_SELECT | CAP_INACTIVE),
          "option 0 capabilities 0x%x" % zero.cap)
    status, count = sane.get(zero)
    check(status == GOOD and count[0] == len(options),
          "option 0 says %d options, %d descriptors exist" % (count[0], len(options)))
    check(not sane.lib.sane_get_option_descriptor(sane.handle, -1), "a descriptor for option -1")
    value = ctypes.c_int()
    for index in (-1, len(options)):
        status = sane.lib.sane_control_option(sane.handle, index, GET, ctypes.byref(value), None)
        check(status == INVAL, "getting option %d (none such): status %d" % (index, status))
    seen = set()
    for o in options[1:]:
        where = "option %d '%s'" % (o.index, o.name)
        check(o.type in range(6), "%s: type %d" % (where, o.type))
        if o.type == GROUP:
            continue
        check(NAME.match(o.name) is not None, "%s: not a SANE option name" % where)
        check(o.name not in seen, "%s: a second option of that name" % where)
        seen.add(o.name)
        check(not (o.cap & CAP_SOFT_SELECT and o.cap & CAP_HARD_SELECT), "%s: soft and hard select" % where)
        check(not o.cap & CAP_SOFT_SELECT or o.cap & CAP_SOFT_DETECT, "%s: soft select without soft detect" % where)
        if o.type == BOOL:
            check(o.size == ctypes.sizeof(ctypes.c_int), "%s: a boolean of %d bytes" % (where, o.size))
            check(o.constraint_type == C_NONE, "%s: a boolean with a constraint" % where)
        if o.type in (INT, FIXED):
            check(o.size > 0 and o.size % ctypes.sizeof(ctypes.c_int) == 0, "%s: size %d" % (where, o.size))
            check(o.constraint_type in (C_NONE, C_RANGE, C_WORD_LIST), "%s: constraint %d" % (where, o.constraint_type))
        if o.type == STRING:
            check(o.size >= 1, "%s: a string of %d bytes" % (where, o.size))
            check(o.constraint_type in (C_NONE, C_STRING_LIST), "%s: constraint %d" % (where, o.constraint_type))
            for s in o.strings:
                check(len(s.encode()) < o.size, "%s: its choice '%s' does not fit %d bytes" % (where, s, o.size))
        if o.constraint_type == C_RANGE:
            check(o.range and o.range[0] <= o.range[1] and o.range[2] >= 0, "%s: range %r" % (where, o.range))
        if o.constraint_type == C_WORD_LIST:
            check(len(o.words) >= 1, "%s: an empty word list" % where)
        if o.constraint_type == C_STRING_LIST:
            check(len(o.strings) >= 1, "%s: an empty string list" % where)
    known = {"resolution": ((INT, FIXED), (UNIT_DPI,)), "preview": ((BOOL,), None),
             "tl-x": ((INT, FIXED), (UNIT_MM, UNIT_PIXEL)), "tl-y": ((INT, FIXED), (UNIT_MM, UNIT_PIXEL)),
             "br-x": ((INT, FIXED), (UNIT_MM, UNIT_PIXEL)), "br-y": ((INT, FIXED), (UNIT_MM, UNIT_PIXEL)),
             "mode": ((STRING,), None), "source": ((STRING,), None)}
    by_name = {o.name: o for o in options}
    for name, (types, units) in known.items():
        o = by_name.get(name)
        if o is None:
            continue
        check(o.type in types, "well-known option %s of type %d" % (name, o.type))
        check(units is None or o.unit in units, "well-known option %s in unit %d" % (name, o.unit))


def check_values(sane):
    """Every value read is within its constraint; settings inside, outside and where none is allowed."""
    for index in range(1, len(sane.options())):
        # Afresh each time: a setting may have changed what the others are.
        o = sane.options()[index]
        if o.type in (GROUP, BUTTON):
            continue
        where = "option %d '%s'" % (o.index, o.name)
        status, value = sane.get(o)
        if not o.active():
            check(status == INVAL, "%s: reading it while inactive: status %d" % (where, status))
            status, _, _ = sane.set_value(o, value.value if o.type == STRING else value[0])
            check(status == INVAL, "%s: setting it while inactive: status %d" % (where, status))
            continue
        if not check(status == GOOD, "%s: reading it: status %d" % (where, status)):
            continue
        if o.type == STRING:
            current = value.value.decode(errors="replace")
            check(not o.strings or current in o.strings, "%s: value '%s' not among %r" % (where, current, o.strings))
        else:
            current = list(value)
            for w in current:
                check(in_constraint(o, w), "%s: value %d outside its constraint" % (where, w))
        if not o.cap & CAP_AUTOMATIC:
            # Refused, or accepted as changing nothing.
            status, _ = sane.control(o, SET_AUTO, None)
            after = sane.get(o)[1]
            check(status == INVAL or (status == GOOD and bytes(after) == bytes(value)),
                  "%s: automatic setting without CAP_AUTOMATIC: status %d" % (where, status))
        if not o.cap & CAP_SOFT_SELECT:
            status, _, _ = sane.set_value(o, current if o.type == STRING else current[0])
            check(status == INVAL, "%s: setting an option software cannot set: status %d" % (where, status))
            continue
        # Its own value again: accepted and exact.
        first = current if o.type == STRING else current[0]
        status, info, _ = sane.set_value(o, first)
        check(status == GOOD, "%s: setting its own value: status %d" % (where, status))
        check(info & ~(INFO_INEXACT | INFO_RELOAD_OPTIONS | INFO_RELOAD_PARAMS) == 0, "%s: info 0x%x" % (where, info))
        if o.type != STRING and o.words_count() == 1:
            check(not info & INFO_INEXACT, "%s: its own value %d reported inexact" % (where, first))
        # Outside the constraint: refused, or stored within it and reported inexact.
        if o.type == STRING and o.strings:
            status, _, _ = sane.set_value(o, "no-such-choice-" + "x" * 4)
            check(status == INVAL, "%s: a string outside its list: status %d" % (where, status))
        elif o.type in (INT, FIXED) and o.constraint_type == C_RANGE and o.range and o.range[1] < 2 ** 30:
            status, info, stored = sane.set_value(o, o.range[1] + 1 + o.range[2])
            if status == GOOD:
                check(info & INFO_INEXACT and in_constraint(o, stored[0]),
                      "%s: %d above its range stored as %d, info 0x%x" % (where, o.range[1] + 1, stored[0], info))
            else:
                check(status == INVAL, "%s: a value above its range: status %d" % (where, status))
        elif o.type in (INT, FIXED) and o.constraint_type == C_WORD_LIST and o.words_count() == 1:
            # Next to its own value: a backend that rounds to the list keeps the value it had.
            outside = first + 1 if first + 1 not in o.words else first - 1
            status, info, stored = sane.set_value(o, outside)
            if status == GOOD:
                check(info & INFO_INEXACT and stored[0] in o.words,
                      "%s: %d outside its list stored as %d, info 0x%x" % (where, outside, stored[0], info))
            else:
                check(status == INVAL, "%s: a value outside its list: status %d" % (where, status))
        # The value it had, back.
        status, _, _ = sane.set_value(o, first)
        check(status == GOOD, "%s: setting its value back: status %d" % (where, status))


def check_idle_calls(sane, where):
    """The calls that need an image being acquired, while none is."""
    status, length = sane.read(64)
    check(status != GOOD and length == 0, "%s: sane_read without a start: status %d, length %d" % (where, status, length))
    status = sane.lib.sane_set_io_mode(sane.handle, 0)
    check(status == INVAL, "%s: sane_set_io_mode without a start: status %d" % (where, status))
    fd = ctypes.c_int()
    status = sane.lib.sane_get_select_fd(sane.handle, ctypes.byref(fd))
    check(status in (INVAL, UNSUPPORTED), "%s: sane_get_select_fd without a start: status %d" % (where, status))


def read_image(sane, p, where, first_read=1):
    """Reads one image to its end; the bytes it had."""
    total = 0
    size = first_read
    while True:
        status, length = sane.read(size)
        if status == EOF:
            check(length == 0, "%s: EOF with %d bytes" % (where, length))
            break
        if not check(status == GOOD, "%s: sane_read: status %d after %d bytes" % (where, status, total)):
            return total
        check(0 < length <= size, "%s: sane_read gave %d bytes of %d asked" % (where, length, size))
        total += length
        size = 32771
    if p.lines > 0:
        check(total == p.bytes_per_line * p.lines, "%s: %d bytes, its parameters %d x %d"
              % (where, total, p.bytes_per_line, p.lines))
    else:
        check(total % p.bytes_per_line == 0, "%s: %d bytes, not whole lines of %d" % (where, total, p.bytes_per_line))
    status, length = sane.read(64)
    check(status != GOOD and length == 0, "%s: sane_read after EOF: status %d, length %d" % (where, status, length))
    return total


def scan_page(sane, where):
    """One sane_start and its image read to the end; the start's status."""
    before = sane.parameters()
    check_parameters(before, where + ", before the start")
    status = sane.lib.sane_start(sane.handle)
    if status != GOOD:
        return status
    during = sane.parameters()
    check_parameters(during, where + ", after the start")
    check(during.key() == before.key(), "%s: parameters before the start %r, after %r" % (where, before.key(), during.key()))
    check(sane.lib.sane_set_io_mode(sane.handle, 0) == GOOD, "%s: blocking input refused" % where)
    status = sane.lib.sane_set_io_mode(sane.handle, 1)
    check(status in (GOOD, UNSUPPORTED), "%s: non-blocking input: status %d" % (where, status))
    if status == GOOD:
        sane.lib.sane_set_io_mode(sane.handle, 0)
    fd = ctypes.c_int(-1)
    status = sane.lib.sane_get_select_fd(sane.handle, ctypes.byref(fd))
    check(status == UNSUPPORTED or (status == GOOD and fd.value >= 0), "%s: sane_get_select_fd: status %d" % (where, status))
    read_image(sane, during, where)
    return GOOD


def set_small_page(sane):
    """A small, quick page: the lowest resolution that is at least 75 dpi, 40 x 30 mm."""
    options = sane.by_name()
    r = options.get("resolution")
    if r and r.settable():
        choices = r.words if r.constraint_type == C_WORD_LIST else [max(r.range[0], 75 << (16 if r.type == FIXED else 0))]
        fitting = [w for w in choices if w >= (75 << 16 if r.type == FIXED else 75)] or choices
        sane.set_value(r, min(fitting))
    for name, mm in (("tl-x", 0.0), ("tl-y", 0.0), ("br-x", 40.0), ("br-y", 30.0)):
        o = sane.by_name().get(name)
        if o and o.settable():
            sane.set_value(o, int(mm * 65536) if o.type == FIXED else int(mm))


def scan_checks(sane, source, drain):
    where = "source '%s'" % source
    feeder = source != "Flatbed"
    # A page read to its end; a cancel; a new job scans again.
    for k in (1, 2):
        status = scan_page(sane, "%s, job %d" % (where, k))
        check(status == GOOD, "%s, job %d: sane_start: status %d" % (where, k, status))
        sane.lib.sane_cancel(sane.handle)
        check_idle_calls(sane, "%s, after job %d's cancel" % (where, k))
    # A page cancelled halfway: the read answers CANCELLED, the next job scans.
    status = sane.lib.sane_start(sane.handle)
    if check(status == GOOD, "%s, the job to cancel: sane_start: status %d" % (where, status)):
        status, length = sane.read(max(1, sane.parameters().bytes_per_line))
        check(status == GOOD and length > 0, "%s: the first read of the job to cancel: status %d" % (where, status))
        sane.lib.sane_cancel(sane.handle)
        status, length = sane.read(64)
        check(status == CANCELLED and length == 0, "%s: sane_read after sane_cancel: status %d, length %d"
              % (where, status, length))
    status = scan_page(sane, where + ", after a page cancelled halfway")
    check(status == GOOD, "%s, after a page cancelled halfway: sane_start: status %d" % (where, status))
    # Starts without a cancel: a feeder's pages (to its end where it is drained), on the flatbed a further
    # page (how scanimage's batch count and prompt and simple-scan ask for more flatbed pages).
    pages = 1
    status = GOOD
    while pages < (BATCH_LIMIT if drain else BATCH_PAGES if feeder else 2):
        status = scan_page(sane, "%s, batch page %d" % (where, pages + 1))
        if status != GOOD:
            break
        pages += 1
    if not feeder:
        check(status == GOOD, "%s: a second flatbed start: status %d" % (where, status))
    elif drain:
        check(status == NO_DOCS, "%s: the batch ended with status %d after %d pages" % (where, status, pages))
    else:
        check(status == GOOD, "%s: batch page %d: status %d" % (where, pages + 1, status))
    sane.lib.sane_cancel(sane.handle)
    check_idle_calls(sane, where + ", after the batch")
    print("%s: scans hold (%d pages in the batch)" % (where, pages))


def main(backend):
    sane = Sane(backend)
    sane.init()
    devices = ctypes.POINTER(ctypes.POINTER(Device))()
    status = sane.lib.sane_get_devices(ctypes.byref(devices), 0)
    check(status == GOOD, "sane_get_devices: status %d" % status)
    k = 0
    while status == GOOD and devices[k]:
        d = devices[k].contents
        check(all([d.name, d.vendor, d.model, d.type]), "device %d has an empty field" % k)
        k += 1
    check(k >= 1, "no device listed")
    wrong = ctypes.c_void_p()
    prefix = "test" if backend == "test" else "orlix_adv"
    status = sane.lib.sane_open((prefix + ":no-such-device").encode(), ctypes.byref(wrong))
    check(status != GOOD, "sane_open of a device that does not exist: status %d" % status)
    sane.open()
    check_descriptors(sane)
    check_values(sane)
    print("descriptors and values: %d options" % len(sane.options()))
    check_idle_calls(sane, "before any start")
    sane.lib.sane_cancel(sane.handle)
    source = sane.by_name().get("source")
    sources = source.strings if source and source.settable() else [None]
    feeders = [name for name in sources if name not in (None, "Flatbed")]
    for name in sources:
        if name is not None:
            sane.set_named("source", name)
        set_small_page(sane)
        scan_checks(sane, name if name is not None else "Flatbed", feeders and name == feeders[-1])
    sane.lib.sane_close(sane.handle)
    sane.lib.sane_exit()
    # A second session in the same process opens the device again.
    sane.init()
    sane.open()
    sane.lib.sane_close(sane.handle)
    sane.lib.sane_exit()
    if backend == "test":
        missed = [f for f in TEST_BACKEND_FAULTS if f not in failures]
        other = [f for f in failures if f not in TEST_BACKEND_FAULTS]
        for f in missed:
            print("FAIL: the test backend's known fault not found: " + f)
        if missed or other:
            sys.exit(1)
        print("the test backend's %d known faults found" % len(TEST_BACKEND_FAULTS))
    elif failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("every check holds in %d sources" % len(sources))


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in ("orlix", "test"):
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
