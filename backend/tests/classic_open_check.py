#!/usr/bin/python3
"""The backend on a classic scanner, run under vscan-run with classic-ae.vscan: scanimage -L lists it;
opening it binds the classic driver, whose InitializeScanner finds no scanner (2019), so scanimage -A
and python3-sane's open fail with the status the backend maps 2019 to (SANE_STATUS_INVAL)."""
import os
import subprocess
import sys

INVALID = "Invalid argument"  # sane_strstatus(SANE_STATUS_INVAL)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def device():
    for item in os.environ.get("VSCAN_DEVICES", "").split(","):
        name, _, where = item.partition("=")
        if name == "classic-ae":
            return "orlix_adv:libusb:" + where
    fail("no classic-ae in VSCAN_DEVICES=%r" % os.environ.get("VSCAN_DEVICES"))


def check_list(name):
    out = subprocess.run(["scanimage", "-L"], capture_output=True, text=True, check=False)
    expected = "device `%s' is a ORLIX ModelAE Scanner" % name
    if out.returncode != 0 or expected not in out.stdout.splitlines():
        fail("scanimage -L: %r, expected %r" % (out.stdout + out.stderr, expected))


def check_open_fails(name):
    env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="3")
    out = subprocess.run(["scanimage", "-d", name, "-A"], capture_output=True, text=True, check=False, env=env)
    if out.returncode == 0:
        fail("scanimage -A opened the device: %r" % out.stdout)
    if "open of device %s failed: %s" % (name, INVALID) not in out.stderr:
        fail("scanimage -A did not fail with %r: %r" % (INVALID, out.stderr[-2000:]))
    for line in ("ModelAE_x64.so.1.0", "=>GetLastStatusCode()", "<=GetLastStatusCode(), error_code = 2019"):
        if line not in out.stderr:
            fail("the backend's log has no %r: %r" % (line, out.stderr[-4000:]))


def check_python_open(name):
    import sane
    sane.init()
    try:
        sane.open(name)
    except sane._sane.error as error:
        if INVALID not in str(error):
            fail("python3-sane's open raised %r" % str(error))
    else:
        fail("python3-sane opened the device")
    finally:
        sane.exit()


if __name__ == "__main__":
    name = device()
    check_list(name)
    check_open_fails(name)
    check_python_open(name)
    print("classic binding: listed, open fails with %s" % INVALID)
    sys.stdout.flush()
    os._exit(0)
