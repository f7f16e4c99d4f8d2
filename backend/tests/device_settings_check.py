#!/usr/bin/python3
"""Options that write the device at once, through python3-sane (and scanimage for the buttons, which
python3-sane cannot press) on the virtual scanners "settings" (one sheet in the feeder) and
"settings-empty" (scenarios/settings*.vscan), under vscan-run. Each case opens the device afresh;
the device keeps what earlier cases wrote. The writes are read from the device's journal."""
import os
import subprocess
import sys

import _sane
import sane
from sane_frontend_check import devices

S, I = 1, 32
OPTIONS = 2
CONTROL = os.environ.get("VSCAN_CONTROL", "")

# A case: (title, device, steps); a step is one of
#   ("set", name, value, info)       the set succeeds and reports the reload-options bit `info`
#   ("refused", name, value)          the set fails
#   ("get", name, value)              the option reads `value`
#   ("caps", name, on, off)           capability bits `on` set and `off` clear
#   ("minimum", name, value)          the lower end of the option's range
#   ("sent", [(type, hex)...])        the device received exactly these setting blocks since the last
#                                     "sent" (non-volatile tags 0x100-0x113 and paper release 0x99),
#                                     refused ones too
#   ("press", [options...], shown)    scanimage sets the options and presses the last one (a button),
#                                     then shows the options: `shown` maps names to (value, inactive)
#   ("rule", statement)               a rule for the device's next commands
#   ("reopen",)                       close and open again
CASES = [
    ("power saving off writes 0 minutes and deactivates the time; on writes the time", "settings", [
        ("set", "powersaving", "Disable", OPTIONS), ("sent", [(0x105, "0000010200 00")]),
        ("caps", "powersaving-time", I, 0),
        ("set", "powersaving", "Enable", OPTIONS), ("sent", [(0x105, "000001020 00f")]),
        ("caps", "powersaving-time", S, I),
    ]),
    ("the power-saving time raises the minimum of the power-off time", "settings", [
        ("minimum", "poweroff-time", 15),
        ("set", "powersaving-time", 30, OPTIONS), ("sent", [(0x105, "00000102001e")]),
        ("minimum", "poweroff-time", 30),
    ]),
    ("power off and its time", "settings", [
        ("set", "poweroff", "Disable", OPTIONS), ("sent", [(0x106, "000001020000")]),
        ("caps", "poweroff-time", I, 0),
        ("set", "poweroff", "Enable", OPTIONS), ("sent", [(0x106, "0000010200f0")]),
        ("set", "poweroff-time", 300, 0), ("sent", [(0x106, "00000102012c")]),
    ]),
    ("pre-feed on and off, its time in tenths of a second", "settings", [
        ("set", "prefeed", 1, OPTIONS), ("sent", [(0x107, "0000010101")]), ("caps", "prefeed-time", S, 0),
        ("set", "prefeed-time", 0.5, 0), ("sent", [(0x108, "0000010105")]),
        ("set", "prefeed-time", 5.0, 0), ("sent", [(0x108, "0000010132")]),
        ("set", "prefeed-time", 2.0, 0), ("sent", [(0x108, "0000010114")]),
        ("set", "prefeed", 0, OPTIONS), ("sent", [(0x107, "0000010102")]), ("caps", "prefeed-time", 0, S),
    ]),
    ("a write the device refuses is an error and keeps the value", "settings", [
        ("get", "powersaving-time", 30),
        ("rule", "sense type=0x105 nth=1 key=3 asc=0x80 ascq=0x01"),
        ("refused", "powersaving-time", 60), ("get", "powersaving-time", 30),
        ("minimum", "poweroff-time", 30), ("sent", [(0x105, "00000102003c")]),
        ("rule", "sense type=0x106 nth=1 key=3 asc=0x80 ascq=0x01"),
        ("refused", "poweroff", "Disable"), ("get", "poweroff", "Enable"), ("caps", "poweroff-time", S, I),
    ]),
    ("each reset writes 0 and shows 0, its button inactive", "settings", [
        ("get", "roller-count", 4567),
        ("press", ["--reset-roller-count"], {"roller-count": ("0", False), "reset-roller-count": (None, True),
                                             "reset-padscan-count": (None, False)}),
        ("sent", [(0x104, "0000010400000000")]),
        ("press", ["--reset-padscan-count"], {"padscan-count": ("0", False)}),
        ("sent", [(0x103, "0000010400000000")]),
        ("press", ["--reset-reverse-roller-count"], {"reverse-roller-count": ("0", False)}),
        ("sent", [(0x10A, "0000010400000000")]),
        ("press", ["--reset-pickup-roller-count"], {"pickup-roller-count": ("0", False),
                                                    "reset-pickup-roller-count": (None, True)}),
        ("sent", [(0x10B, "0000010400000000")]),
    ]),
    ("after close and open the options show the device's values", "settings", [
        ("set", "powersaving-time", 45, OPTIONS), ("reopen",),
        ("get", "powersaving-time", 45), ("get", "poweroff-time", 300), ("get", "poweroff", "Enable"),
        ("minimum", "poweroff-time", 45),
        # a counter reset to 0 shows 0, with its button
        ("get", "roller-count", 0), ("caps", "roller-count", 0, I), ("caps", "reset-roller-count", 0, I),
        ("get", "pickup-roller-count", 0), ("caps", "pickup-roller-count", 0, I),
    ]),
    ("eject with paper in the feeder: the direction follows the opposite-side option", "settings", [
        ("press", ["--eject-paper"], {}), ("sent", [(0x99, "00000102000000")]),
        ("press", ["--eject-paper-opposite-side=yes", "--eject-paper"], {}),
        ("sent", [(0x99, "00000101000000")]),
    ]),
    ("eject with an empty feeder releases nothing", "settings-empty", [
        ("press", ["--eject-paper"], {}), ("sent", []),
    ]),
]


def setting_blocks(device, since):
    """The setting blocks the device received after command `since`: [(type, bytes)], and the last seq."""
    path = os.path.join(os.environ["VSCAN_JOURNAL_DIR"], device + ".journal")
    entries = {}
    with open(path) as journal:
        for line in journal:
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if "seq" in fields and "cdb" in fields:
                entries[int(fields["seq"])] = fields
    blocks, last = [], since
    for seq in sorted(entries):
        last = seq
        e = entries[seq]
        cdb = bytes.fromhex(e["cdb"])
        kind = cdb[3] << 8 | cdb[4]
        if seq > since and cdb[0] == 0xAA and (0x100 <= kind <= 0x113 or kind == 0x99):
            blocks.append((kind, bytes.fromhex(e.get("data", ""))))
    return blocks, last


def scanimage_options(name, args):
    """scanimage's option list after setting `args`: name -> (shown value or None, inactive)."""
    out = subprocess.run(["scanimage", "-d", name] + args + ["-A"], capture_output=True, text=True, check=False)
    shown = {}
    for line in out.stdout.splitlines():
        line = line.strip()
        if not line.startswith("--"):
            continue
        option = line[2:].split()[0].split("[")[0]
        value = None
        if "[" in line:
            value = line[line.index("[") + 1:line.index("]")]
            if value in ("read-only", "inactive", "advanced"):
                value = None
        shown[option] = (value, "[inactive]" in line)
    return out.returncode, shown


def run_case(names, title, device, steps):
    errors = []
    name = names[device]
    dev = sane.open(name)
    raw = dev.dev

    def index():
        return {o[1]: o[0] for o in raw.get_options() if o[1]}

    _, mark = setting_blocks(device, 0)
    for step in steps:
        kind = step[0]
        where = "%s: %r" % (title, step)
        try:
            if kind == "set":
                info = raw.set_option(index()[step[1]], step[2])
                if (info & OPTIONS) != step[3]:
                    errors.append("%s: info %d" % (where, info))
            elif kind == "refused":
                try:
                    raw.set_option(index()[step[1]], step[2])
                    errors.append("%s: accepted" % where)
                except _sane.error:
                    pass
            elif kind == "get":
                got = raw.get_option(index()[step[1]])
                if got != step[2]:
                    errors.append("%s: read %r" % (where, got))
            elif kind == "caps":
                cap = raw.get_options()[index()[step[1]]][7]
                # Not settable now (S clear in the rules' terms) is inactive with S kept to a frontend.
                on, off = (step[2] | S | I, step[3] & ~(S | I)) if step[3] & S else (step[2], step[3])
                if (cap & on) != on or (cap & off) != 0:
                    errors.append("%s: capabilities 0x%x" % (where, cap))
            elif kind == "minimum":
                got = raw.get_options()[index()[step[1]]][8][0]
                if got != step[2]:
                    errors.append("%s: minimum %r" % (where, got))
            elif kind == "sent":
                blocks, mark = setting_blocks(device, mark)
                want = [(t, bytes.fromhex(h.replace(" ", ""))) for t, h in step[1]]
                if blocks != want:
                    errors.append("%s: sent %r" % (where, [(hex(t), b.hex()) for t, b in blocks]))
            elif kind == "press":
                dev.close()
                code, shown = scanimage_options(name, step[1])
                if code != 0:
                    errors.append("%s: scanimage exited with %d" % (where, code))
                for option, expected in step[2].items():
                    if shown.get(option) != expected:
                        errors.append("%s: %s shown as %r" % (where, option, shown.get(option)))
                dev = sane.open(name)
                raw = dev.dev
            elif kind == "rule":
                if not request("rule %s %s" % (device, step[1])):
                    errors.append("%s: rule not taken" % where)
            elif kind == "reopen":
                dev.close()
                dev = sane.open(name)
                raw = dev.dev
        except _sane.error as e:
            errors.append("%s: %s" % (where, e))
    dev.close()
    return errors


def request(command):
    import socket
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(CONTROL)
        s.sendall((command + "\n").encode())
        return s.makefile().readline().strip() == "ok"


def main():
    names = {name: "orlix_adv:" + where for name, where in devices().items()}
    sane.init()
    errors = []
    for title, device, steps in CASES:
        errors += run_case(names, title, device, steps)
    sane.exit()
    if errors:
        print("\n".join(errors))
        sys.exit(1)
    print("%d device setting cases hold" % len(CASES))


if __name__ == "__main__":
    main()
