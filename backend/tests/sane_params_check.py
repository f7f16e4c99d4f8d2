#!/usr/bin/python3
"""sane_get_parameters before sane_start is what the page then is, through the plain SANE calls (libsane's
dll backend, ctypes), under vscan-run on the parameters scenario: for every mode, binarization, advanced
drop-out and multistream list, from the front and from both sides of the feeder (or from the sources
named), at a width that is no multiple of 8 pixels.

  sane_params_check.py [SOURCE ...]
"""
import ctypes
import os
import sys

from sane_ctypes import EOF, FIXED, GOOD, SET, STRING, Descriptor, Parameters

# A4 width at 200 dpi: 1653 pixels.
AREA = [("resolution", 200), ("br-x", 210.0), ("br-y", 12.0)]
# mode, binarization or None, multistream list or None, further settings
CASES = [("Color", None, None, []), ("Gray", None, None, []),
         ("Lineart", "Dynamic Threshold", None, []), ("Lineart", "Fixed Processing", None, []),
         ("Lineart", "Diffusion", None, []),
         ("Lineart", None, None, [("color-dropout", "Red"), ("adv-color-dropout", 1)]),
         ("Color", None, "Color + BW", []), ("Color", None, "Color + Gray + BW", []), ("Gray", None, "Gray + BW", [])]
SOURCES = sys.argv[1:] or ["ADF Front", "ADF Duplex"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Sane:
    def __init__(self):
        self.lib = ctypes.CDLL("libsane.so.1")
        self.lib.sane_get_option_descriptor.restype = ctypes.POINTER(Descriptor)
        if self.lib.sane_init(None, None) != GOOD:
            fail("sane_init")
        first = os.environ["VSCAN_DEVICES"].split(",")[0].split("=", 1)[1]
        self.handle = ctypes.c_void_p()
        status = self.lib.sane_open(("orlix_adv:libusb:" + first).encode(), ctypes.byref(self.handle))
        if status != GOOD:
            fail("sane_open: %d" % status)
        self.index = {}
        for i in range(1, 200):
            d = self.lib.sane_get_option_descriptor(self.handle, i)
            if not d:
                break
            if d.contents.name:
                self.index[d.contents.name.decode()] = (i, d.contents.type, d.contents.size)

    def set(self, name, value):
        i, kind, size = self.index[name]
        if kind == STRING:
            buffer = ctypes.create_string_buffer(value.encode(), max(size, len(value) + 1))
        elif kind == FIXED:
            buffer = ctypes.c_int(int(value * 65536))
        else:
            buffer = ctypes.c_int(int(value))
        status = self.lib.sane_control_option(self.handle, i, SET, ctypes.byref(buffer), None)
        if status != GOOD:
            fail("setting %s to %r: status %d" % (name, value, status))

    def parameters(self):
        p = Parameters()
        status = self.lib.sane_get_parameters(self.handle, ctypes.byref(p))
        if status != GOOD:
            fail("sane_get_parameters: %d" % status)
        return p

    def read_image(self):
        total = 0
        chunk = ctypes.create_string_buffer(65536)
        length = ctypes.c_int()
        while True:
            status = self.lib.sane_read(self.handle, chunk, len(chunk), ctypes.byref(length))
            if status == EOF:
                return total
            if status != GOOD:
                fail("sane_read: %d" % status)
            total += length.value

    def close(self):
        self.lib.sane_close(self.handle)
        self.lib.sane_exit()


def check():
    checked = 0
    for source in SOURCES:
        for mode, binarization, multistream, further in CASES:
            # Each case on a handle of its own, so that no earlier job's state hides a fault.
            sane = Sane()
            for name, value in AREA:
                sane.set(name, value)
            sane.set("source", source)
            where = "%s, %s%s%s%s" % (source, mode, ", " + binarization if binarization else "",
                                      ", " + multistream if multistream else "",
                                      "".join(", %s %s" % f for f in further))
            sane.set("mode", mode)
            if binarization:
                sane.set("binarization", binarization)
            if mode != "Lineart":
                sane.set("multistream-list", multistream or "No Multi-Stream")
            for name, value in further:
                sane.set(name, value)
            before = sane.parameters()
            status = sane.lib.sane_start(sane.handle)
            if status != GOOD:
                fail("%s: sane_start: %d" % (where, status))
            images = 0
            while status == GOOD:
                started = sane.parameters()
                if images == 0 and started.key() != before.key():
                    fail("%s: before the start %r, the page %r" % (where, before.key(), started.key()))
                got = sane.read_image()
                if got != started.bytes_per_line * started.lines:
                    fail("%s: image %d has %d bytes, its parameters %r" % (where, images, got, started.key()))
                if started.depth == 1 and started.pixels_per_line != 1653:
                    fail("%s: a black-and-white image %d pixels wide, the window 1653"
                         % (where, started.pixels_per_line))
                images += 1
                # The images of one sheet are enough.
                if images == (2 if source == "ADF Duplex" else 1) * (multistream.count("+") + 1 if multistream else 1):
                    break
                status = sane.lib.sane_start(sane.handle)
            sane.lib.sane_cancel(sane.handle)
            sane.close()
            print("%s: %d images as announced, %r" % (where, images, before.key()))
            checked += 1
    print("%d cases hold" % checked)


if __name__ == "__main__":
    check()
