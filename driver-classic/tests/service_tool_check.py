#!/usr/bin/python3
"""The classic library's service functions as a service tool calls them: python3 ctypes loads the
library (argument: its path) under vscan-run with classic-service.vscan (ModelAE: no feature 37, so
no PRNU mode once a control record is given; no feature 59; no push buttons in inquiry byte 50) and
checks each call's result and what the device's journal received."""
import ctypes
import os
import sys

SCENARIO = "classic-service"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def journal():
    with open(os.path.join(os.environ["VSCAN_JOURNAL_DIR"], SCENARIO + ".journal")) as f:
        return [dict(kv.split("=", 1) for kv in line.split() if "=" in kv) for line in f]


def flash_byte(offset):
    return (offset * 31 + (offset >> 9)) & 0xFF


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        for name in ("SetPowerSaveTime",):
            getattr(self.lib, name).argtypes = [ctypes.c_uint16]
        self.lib.ShadingCalibration.argtypes = [ctypes.c_uint8]
        self.lib.ReadFlashRAMData.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
        self.lib.ReadRawData.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
        self.lib.WriteNetworkValue.argtypes = [ctypes.c_uint16, ctypes.c_uint32, ctypes.c_char_p]
        self.mark = 0

    def call(self, name, *args):
        return getattr(self.lib, name)(*args) & 0xFF

    def status(self):
        long_code = ctypes.c_uint64(0)
        short = ctypes.c_uint8(0)
        self.lib.GetScannerStatusEx(None, None, None, ctypes.byref(long_code))
        self.lib.GetScannerStatus(None, None, None, ctypes.byref(short))
        return short.value, long_code.value

    def exchanges(self):
        """The journal's lines since the last call of this."""
        lines = journal()
        new, self.mark = lines[self.mark:], len(lines)
        return new


def of(lines, prefix):
    return [l for l in lines if l.get("cdb", "").startswith(prefix)]


def check(condition, message):
    if not condition:
        fail(message)


def main(path):
    lib = Library(path)
    check(lib.call("InitializeDriver") == 1, "InitializeDriver")
    check(lib.call("InitializeScanner") == 1, "InitializeScanner: %r" % (lib.status(),))
    lib.exchanges()

    check(lib.call("SetPowerSaveTime", 0x012C) == 1, "SetPowerSaveTime")
    sent = of(lib.exchanges(), "2a00a2")
    check([l["data"] for l in sent] == ["012c"], "SetPowerSaveTime(0x012C) sent %r" % sent)

    # The offset block's sign and magnitude (bytes 8-11 of the control record, host order).
    for value, block in ((-5, "0000800005000000"), (70000, "0000011170000000")):
        record = bytearray(32)
        record[8:12] = value.to_bytes(4, "little", signed=True)
        record[17] = 3
        check(lib.call("SendRawDataControl", bytes(record)) == 1, "SendRawDataControl")
        check(lib.call("ShadingCalibration", 7) == 1, "ShadingCalibration(%d): %r" % (value, lib.status()))
        lines = lib.exchanges()
        control, offset = of(lines, "2a0093"), of(lines, "2a0088")
        check(len(control) == 1 and len(offset) == 1, "ShadingCalibration sends %r" % lines)
        check(offset[0]["data"] == block, "offset block for %d: %s, expected %s" % (value, offset[0]["data"], block))
        # Byte 9 the argument, 10 the line count 1, 11 record byte 17 (3 is not 0, 1 or 5: 1).
        check(control[0]["data"][16:24] == "00070101", "control block %s" % control[0]["data"])

    buffer = ctypes.create_string_buffer(70000)
    check(lib.call("ReadFlashRAMData", buffer, 70000) == 1, "ReadFlashRAMData: %r" % (lib.status(),))
    reads = of(lib.exchanges(), "28006b")
    lengths = [int(l["len"]) for l in reads]
    check(lengths == [32768, 32768, 4464], "ReadFlashRAMData(70000) read %r" % lengths)
    check(all(buffer.raw[i] == flash_byte(i) for i in range(0, 70000, 97)), "flash bytes out of order")

    # Raw data packed by colour through the stage chain: three lines of 100 bytes become 100 pixels.
    control = bytearray(16)
    control[8], control[10] = 4, 1
    fmt = ctypes.create_string_buffer(32)
    check(lib.call("SendControlRawData", bytes(control), fmt) == 1, "SendControlRawData")
    check(int.from_bytes(fmt.raw[0:2], "little") == 100, "raw format pixels %r" % fmt.raw[0:2])
    raw = ctypes.create_string_buffer(b"\xee" * 320, 320)
    check(lib.call("ReadRawData", raw, 300) == 1, "ReadRawData: %r" % (lib.status(),))
    expected = bytes(b for x in range(100) for b in (x, x + 40, x + 80))
    check(raw.raw[:300] == expected and raw.raw[300:] == b"\xee" * 20, "packed raw data %r" % raw.raw[:12])
    short = ctypes.create_string_buffer(b"\xee" * 299, 299)
    check(lib.call("ReadRawData", short, 299) == 0 and lib.status() == (151, 2005),
          "a packing the buffer cannot hold: %r" % (lib.status(),))
    check(short.raw == b"\xee" * 299, "ReadRawData wrote a buffer too short for the packing")
    lib.exchanges()

    # Network values of kind 14: two whole 51-byte records converted in a copy.
    value = bytes(range(110))
    data = ctypes.create_string_buffer(value, 110)
    check(lib.call("WriteNetworkValue", 14, 110, data) == 1, "WriteNetworkValue")
    check(data.raw == value, "WriteNetworkValue changed the caller's data")
    sent = bytes.fromhex(of(lib.exchanges(), "2a00a7")[0]["data"])
    swapped = bytearray(value)
    for r in (0, 51):
        for at in (39, 43, 47):
            swapped[r + at:r + at + 4] = value[r + at:r + at + 4][::-1]
    check(sent == bytes(swapped), "kind 14 sent %s" % sent.hex())

    record = ctypes.create_string_buffer(b"\xee" * 24, 24)
    check(lib.call("InitialButton", record) == 1 and record.raw == bytes(24), "InitialButton %r" % record.raw)

    done = ctypes.c_int16(0)
    check(lib.call("ResetCalibrationData", ctypes.byref(done)) == 1 and done.value == 1, "ResetCalibrationData")
    check(lib.call("DoCalibrationData") == 0 and lib.status() == (254, 3011),
          "DoCalibrationData after the reset: %r" % (lib.status(),))

    lib.exchanges()
    check(lib.call("SendDateTime") == 1, "SendDateTime without feature 59")
    check(not of(lib.exchanges(), "2a00a8"), "SendDateTime sent without feature 59")

    check(lib.call("LampOn") == 1, "LampOn")
    state = ctypes.c_uint8(0)
    check(lib.call("GetLightStatus", ctypes.byref(state)) == 1 and state.value == 1, "lamp state %d" % state.value)
    check([l["data"] for l in of(lib.exchanges(), "2a00a0")] == ["01"], "LampOn sends 1")

    # During a job the buttons are not asked: TRUE and 16 zero bytes.
    parameter = bytearray(69)
    for at, width, v in ((4, 2, 600), (6, 2, 900), (8, 2, 200), (10, 2, 300), (12, 1, 2), (13, 1, 1), (14, 1, 8),
                         (32, 2, 100), (34, 2, 100), (62, 1, 1)):
        parameter[at:at + width] = v.to_bytes(width, "little")
    check(lib.call("StartScanJob") == 1, "StartScanJob")
    warm = 0
    while lib.call("SetScanParameter", bytes(parameter)) != 1:
        warm += 1
        check(warm < 50 and lib.status()[1] == 2009, "SetScanParameter: %r" % (lib.status(),))
    check(lib.call("StartScan") == 1, "StartScan: %r" % (lib.status(),))
    lib.exchanges()
    button = ctypes.create_string_buffer(b"\xee" * 16, 16)
    check(lib.call("ReadPushButton", button) == 1 and button.raw == bytes(16), "ReadPushButton in a job %r" % button.raw)
    check(lib.call("EndScanJob") in (0, 1), "EndScanJob")
    lib.call("TerminateDriver")
    print("service functions checked through ctypes")


if __name__ == "__main__":
    main(sys.argv[1])
    sys.stdout.flush()
    os._exit(0)
