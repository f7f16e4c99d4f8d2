#!/usr/bin/python3
"""The backend on a classic scanner under vscan-run (argument: the scenario's device name,
classic-ae or classic-bi): scanimage -L lists it; scanimage -A opens it through the classic driver and
shows the options its inquiry and non-volatile block decide (classic_option_golden.py), which
python3-sane reads the same; the counter resets and pre-feed write the block with one SEND 0x85 of
128 bytes each that changes only the tag's field, with the qualifier of the tag's group; a second
scanimage -A shows the counters as reset (0: inactive). classic-short answers INQUIRY with 40 bytes:
it opens without scan sources, the source option an empty string. "two": classic-ae and
classic-ae-second, each SANE name opens its own device (its serial number)."""
import os
import re
import subprocess
import sys

import classic_option_golden

MODELS = {"classic-ae": "ModelAE", "classic-bi": "ModelBI", "classic-short": "ModelBI", "two": "ModelAE"}
# Two scanners of one model: each name opens its own device.
SERIALS = {"classic-ae": "AE0001-NVM", "classic-ae-second": "AE0002-NVM"}
# option -> (bytes of the block the write may change, their value after it, qualifier of the tag's group)
WRITES = [("--reset-padscan-count", range(0, 4), 0, 18), ("--reset-roller-count", range(73, 77), 0, 18),
          ("--prefeed=yes", range(119, 120), 1, 19)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def device(name):
    for item in os.environ.get("VSCAN_DEVICES", "").split(","):
        device_name, _, where = item.partition("=")
        if device_name == name:
            return "orlix_adv:libusb:" + where
    fail("no %s in VSCAN_DEVICES=%r" % (name, os.environ.get("VSCAN_DEVICES")))


def scanimage(args, debug=False):
    env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="3") if debug else os.environ
    return subprocess.run(["scanimage"] + args, capture_output=True, text=True, check=False, env=env)


def shown_options(text):
    """scanimage -A's options: name -> (constraint text, value text or None, inactive)."""
    found = {}
    for line in text.splitlines():
        m = re.match(r"^\s+(--[\w-]+|-[ltxy])(?:\[=\(yes\|no\)\])?\s*(.*)$", line)
        if not m:
            continue
        rest = m.group(2)
        inactive = rest.endswith("[inactive]")
        value = re.findall(r"\[([^\]]*)\]", rest)
        found[m.group(1)] = (rest, value[0] if value and not inactive else None, inactive)
    return found


def journal(name):
    with open(os.path.join(os.environ["VSCAN_JOURNAL_DIR"], name + ".journal")) as f:
        return [dict(kv.split("=", 1) for kv in line.split() if "=" in kv) for line in f]


def check_list(name, model):
    out = scanimage(["-L"])
    expected = "device `%s' is a ORLIX %s Scanner" % (name, model)
    if out.returncode != 0 or expected not in out.stdout.splitlines():
        fail("scanimage -L: %r, expected %r" % (out.stdout + out.stderr, expected))


def check_shown(name, model):
    out = scanimage(["-d", name, "-A"], debug=True)
    if out.returncode != 0:
        fail("scanimage -A failed: %r" % out.stderr[-3000:])
    for line in (model + "_x64.so.1.0", "=>ReadNVMData()", "<=ReadNVMData(), ret = 1"):
        if line not in out.stderr:
            fail("the backend's log has no %r" % line)
    shown = shown_options(out.stdout)
    golden = classic_option_golden.GOLDEN[scenario]
    source_list = "|".join(golden["source"][0])
    if not shown.get("--source", ("",))[0].startswith(source_list + " "):
        fail("--source shows %r, expected %r" % (shown.get("--source"), source_list))
    for option in ("serial-number", "padscan-count", "roller-count"):
        if shown.get("--" + option, (None, None))[1] != str(golden[option][1]):
            fail("--%s shows %r, expected %r" % (option, shown.get("--" + option), golden[option][1]))
    if not shown.get("--resolution", ("",))[0].startswith("75..600dpi"):
        fail("--resolution shows %r" % (shown.get("--resolution"),))


def check_python(name):
    import sane
    sane.init()
    try:
        s = sane.open(name)
        options = {o[1]: o[8] for o in s.get_options() if o[1]}
        values = {}
        for option in classic_option_golden.GOLDEN[scenario]:
            values[option] = getattr(s, option.replace("-", "_"))
        s.close()
    finally:
        sane.exit()
    problems = classic_option_golden.differences(scenario, options, values)
    if problems:
        fail("python3-sane: " + "; ".join(problems))


def check_writes(name):
    before = len(journal(scenario))
    out = scanimage(["-d", name, "-n"] + [option for option, _, _, _ in WRITES])
    if out.returncode != 0:
        fail("scanimage %s failed: %r" % (" ".join(o for o, _, _, _ in WRITES), out.stderr[-2000:]))
    lines = journal(scenario)[before:]
    last_read = None
    sends = []
    for line in lines:
        cdb = line.get("cdb", "")
        if cdb.startswith("280069") and line.get("dir") == "in":
            last_read = bytes.fromhex(line["data"])
        if cdb.startswith("2a0085"):
            sends.append((cdb, bytes.fromhex(line.get("data", "")), last_read))
    if len(sends) != len(WRITES):
        fail("%d SEND 0x85, expected %d: %r" % (len(sends), len(WRITES), [s[0] for s in sends]))
    for (option, field, value, qualifier), (cdb, data, read) in zip(WRITES, sends):
        if len(data) != 128 or read is None or len(read) != 128:
            fail("%s: block of %d bytes after a read of %r" % (option, len(data), read and len(read)))
        if int(cdb[8:12], 16) != qualifier:
            fail("%s: qualifier %s, expected %d" % (option, cdb[8:12], qualifier))
        changed = [i for i in range(128) if data[i] != read[i]]
        if any(i not in field for i in changed) or any(data[i] != value for i in field):
            fail("%s changed bytes %r to %r, expected bytes %r to %d" %
                 (option, changed, [data[i] for i in changed], list(field), value))
    out = scanimage(["-d", name, "-A"])
    shown = shown_options(out.stdout)
    for option in ("--padscan-count", "--roller-count"):
        if not shown.get(option, (None, None, False))[2]:
            fail("%s after its reset shows %r (a classic counter of 0 is shown inactive)" % (option, shown.get(option)))


def check_no_sources(name):
    out = scanimage(["-d", name, "-A"])
    if out.returncode != 0 or "--source {no_stringlist} []" not in out.stdout:
        fail("scanimage -A on a device without sources: %r" % (out.stdout[:800] + out.stderr[-800:]))
    import sane
    sane.init()
    try:
        s = sane.open(name)
        options = {o[1]: o for o in s.get_options() if o[1]}
        if options["source"][8] != [] or s.source != "":
            fail("python3-sane reads source %r of %r" % (s.source, options["source"][8]))
        s.close()
    finally:
        sane.exit()


def check_each_opens_its_own():
    for scenario_name, serial in SERIALS.items():
        name = device(scenario_name)
        shown = shown_options(scanimage(["-d", name, "-A"]).stdout)
        if shown.get("--serial-number", (None, None))[1] != serial:
            fail("%s (%s) shows serial %r, expected %r" % (name, scenario_name, shown.get("--serial-number"), serial))


if __name__ == "__main__":
    scenario = sys.argv[1]
    if scenario == "two":
        check_each_opens_its_own()
        print("two classic scanners: each opens its own")
        sys.stdout.flush()
        os._exit(0)
    name = device(scenario)
    check_list(name, MODELS[scenario])
    if scenario == "classic-short":
        check_no_sources(name)
        print("classic %s: opened without sources" % scenario)
        sys.stdout.flush()
        os._exit(0)
    check_shown(name, MODELS[scenario])
    check_python(name)
    check_writes(name)
    print("classic %s: listed, opened with its options, block writes checked" % scenario)
    sys.stdout.flush()
    os._exit(0)
