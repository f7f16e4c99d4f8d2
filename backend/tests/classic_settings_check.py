#!/usr/bin/python3
"""The classic driver's device settings through the backend under vscan-run (arguments: the scenarios'
device names). With the overscan bits in the ability (classic-bi), scanimage -A reads tags 1 to 8 and
11 through GeneralOperation; crop-adjust-top and -bottom reach the inquiry's head and tail limits
(1/600 inch at the optical 600 dpi), and long-paper-scan is offered exactly when tag 11's length
exceeds the feeder's maximum length: classic-bi reads 10000 from the inquiry (feeder 3600),
classic-bi-tag11 3000 through READ 0xD2 with qualifier 11. classic-ae (no bits, feeder 4200) reads
only tag 11, no 0xD2, and keeps the landed ranges. classic-bi-refused refuses READ 0xD2: the open
fails with the read's status instead of building the options without the length. Each power option set
sends once: switching the timer on sends its current time (the time option's default when off), the
time option its value, so --powersaving=Enable --powersaving-time=15 ends with SEND 0xA2 00 0F and
--poweroff=Enable --poweroff-time=240 with SEND 0xA9 00 F0, from scanimage and python3-sane alike."""
import os
import re
import subprocess
import sys

from classic_open_check import device, fail, journal

# scenario -> (overscan tags read, crop-adjust-top, crop-adjust-bottom, long page length, feeder's
# maximum length, 0xD2 reads)
CASES = {
    "classic-bi": (True, "-25.4..50.8mm", "-25.4..38.1mm", 10000, 3600, 0),
    "classic-bi-tag11": (True, "-25.4..50.8mm", "-25.4..38.1mm", 3000, 3600, 1),
    "classic-ae": (False, "-25.4..25.4mm", "-25.4..25.4mm", 0, 4200, 0),
}
POWER = [(["--powersaving=Enable", "--powersaving-time=15"], "2a00a2", "000f"),
         (["--poweroff=Enable", "--poweroff-time=240"], "2a00a9", "00f0")]


def scanimage(args):
    env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="3")
    out = subprocess.run(["scanimage"] + args, capture_output=True, text=True, check=False, env=env)
    if out.returncode != 0:
        fail("scanimage %s: %r" % (" ".join(args), out.stderr[-2000:]))
    return out


def option(text, name):
    m = re.search(r"^\s+--%s(?:\[=\(yes\|no\)\])?\s+(\S*)" % re.escape(name), text, re.M)
    return m.group(1) if m else None


def check_open(scenario, name):
    overscan, top, bottom, length, feeder, d2 = CASES[scenario]
    before = len(journal(scenario))
    out = scanimage(["-d", name, "-A"])
    tags = [int(t) for t in re.findall(r"=>GeneralOperation\(\), tag = (\d+)", out.stderr)]
    expected = list(range(1, 9)) + [11] if overscan else [11]
    if tags != expected:
        fail("%s: tags read %r, expected %r" % (scenario, tags, expected))
    for opt, want in (("crop-adjust-top", top), ("crop-adjust-bottom", bottom)):
        if option(out.stdout, opt) != want:
            fail("%s: --%s shows %r, expected %r" % (scenario, opt, option(out.stdout, opt), want))
    m = re.search(r"dwLongPageLength = (\d+)", out.stderr)
    if m is None or int(m.group(1)) != length:
        fail("%s: long page length %r, expected %d" % (scenario, m and m.group(1), length))
    offered = option(out.stdout, "long-paper-scan") not in (None, "[inactive]")
    if offered != (length > feeder):
        fail("%s: long-paper-scan offered %s with a length of %d" % (scenario, offered, length))
    reads = [l for l in journal(scenario)[before:] if l.get("cdb", "").startswith("2800d2")]
    if len(reads) != d2 or any(l["cdb"][8:12] != "000b" for l in reads):
        fail("%s: READ 0xD2 %r, expected %d with qualifier 11" % (scenario, [l["cdb"] for l in reads], d2))


def check_refused(scenario, name):
    env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="3")
    out = subprocess.run(["scanimage", "-d", name, "-A"], capture_output=True, text=True, check=False, env=env)
    if out.returncode == 0:
        fail("%s: scanimage -A returned %d: %r" % (scenario, out.returncode, out.stderr[-1500:]))
    if "=>GeneralOperation(), tag = 11" not in out.stderr or "--crop-adjust-top" in out.stdout:
        fail("%s: the open went on past the refused length read: %r" % (scenario, out.stdout[:500]))


def sends(scenario, before, prefix):
    return [l.get("data", "") for l in journal(scenario)[before:] if l.get("cdb", "").startswith(prefix)]


def check_power(scenario, name):
    for args, prefix, data in POWER:
        before = len(journal(scenario))
        scanimage(["-d", name, "-n"] + args)
        sent = sends(scenario, before, prefix)
        if len(sent) != len(args) or sent[-1] != data or any(len(d) != 4 for d in sent):
            fail("%s: %s sent %r, expected %d sends, the last %s" % (" ".join(args), prefix, sent, len(args), data))
    import sane
    sane.init()
    try:
        s = sane.open(name)
        before = len(journal(scenario))
        s.powersaving = "Enable"
        s.powersaving_time = 15
        s.poweroff = "Enable"
        s.poweroff_time = 240
        s.close()
    finally:
        sane.exit()
    for args, prefix, data in POWER:
        sent = sends(scenario, before, prefix)
        if len(sent) != len(args) or sent[-1] != data:
            fail("python3-sane: %s sent %r, expected %d sends, the last %s" % (prefix, sent, len(args), data))


if __name__ == "__main__":
    for scenario in sys.argv[1:]:
        name = device(scenario)
        if scenario == "classic-bi-refused":
            check_refused(scenario, name)
            continue
        check_open(scenario, name)
        if scenario == "classic-bi":
            check_power(scenario, name)
    print("classic device settings: overscan, long-page length and power timers checked")
    sys.stdout.flush()
    os._exit(0)
