"""The SANE structures and constants of sane/sane.h for checks that call libsane through ctypes."""
import ctypes

GOOD, UNSUPPORTED, CANCELLED, BUSY, INVAL, EOF, JAMMED, NO_DOCS = 0, 1, 2, 3, 4, 5, 6, 7
GET, SET, SET_AUTO = 0, 1, 2
BOOL, INT, FIXED, STRING, BUTTON, GROUP = range(6)


class Range(ctypes.Structure):
    _fields_ = [("min", ctypes.c_int), ("max", ctypes.c_int), ("quant", ctypes.c_int)]


class Descriptor(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("title", ctypes.c_char_p), ("desc", ctypes.c_char_p),
                ("type", ctypes.c_int), ("unit", ctypes.c_int), ("size", ctypes.c_int), ("cap", ctypes.c_int),
                ("constraint_type", ctypes.c_int), ("constraint", ctypes.c_void_p)]


class Parameters(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("last_frame", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("pixels_per_line", ctypes.c_int), ("lines", ctypes.c_int), ("depth", ctypes.c_int)]

    def key(self):
        return (self.format, self.last_frame, self.bytes_per_line, self.pixels_per_line, self.lines, self.depth)


class Device(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("vendor", ctypes.c_char_p), ("model", ctypes.c_char_p),
                ("type", ctypes.c_char_p)]
