#!/usr/bin/python3
"""The usb0 build's road beside the libusb-1.0 road of the same model class.

  usb0_road_check.py VSCAN_RUN HV_SCAN_CLIENT VSCAN_PAGE SCENARIO_DIR WORK USB0_DRIVER USB10_DRIVER

Runs hv_scan_client (pages against vscan-page, cancel and unplug in mid-page, 50 jobs that leave no
thread or open file, the driver end with a running job) under vscan-run with the scenarios of
SCENARIO_DIR, once for each driver library, and fails unless both pass and the devices' journals of
the gray and colour jobs hold the same commands, data and statuses in the same order."""
import os
import subprocess
import sys

SCENARIOS = ["hv-sheets-gray", "hv-sheets-colour", "hv-sheets-cancel", "hv-sheets-unplug", "hv-sheets-many"]
COMPARED = ["sheets-gray", "sheets-colour"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def journal(path):
    """The commands of a journal file: a later line of a seq replaces an earlier one."""
    entries = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
            if "seq" in fields:
                entries[int(fields["seq"])] = tuple(fields.get(k) for k in ("cdb", "dir", "len", "digest", "status"))
    return [entries[k] for k in sorted(entries)]


def run(vscan_run, client, vscan_page, scenario_dir, work, name, driver):
    journals = os.path.join(work, name, "journals")
    pages = os.path.join(work, name, "pages")
    os.makedirs(journals, exist_ok=True)
    os.makedirs(pages, exist_ok=True)
    command = [vscan_run, "--journal-dir", journals]
    for s in SCENARIOS:
        command += ["--scenario", os.path.join(scenario_dir, s + ".vscan")]
    command += ["--", client, driver, vscan_page, scenario_dir, pages]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        fail("%s: hv_scan_client failed (%d):\n%s" % (name, result.returncode, result.stdout[-4000:]))
    return journals


def main():
    if len(sys.argv) != 8:
        fail(__doc__)
    vscan_run, client, vscan_page, scenario_dir, work, usb0, usb10 = sys.argv[1:]
    old = run(vscan_run, client, vscan_page, scenario_dir, work, "usb0", usb0)
    new = run(vscan_run, client, vscan_page, scenario_dir, work, "usb10", usb10)
    for device in COMPARED:
        a = journal(os.path.join(old, device + ".journal"))
        b = journal(os.path.join(new, device + ".journal"))
        if not a:
            fail("%s: empty journal" % device)
        if a != b:
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            fail("%s: the journals differ at command %d (%d and %d commands)" % (device, at + 1, len(a), len(b)))
        print("%s: %d commands alike on both libraries" % (device, len(a)))


if __name__ == "__main__":
    main()
