#!/usr/bin/env python3
"""A page that cannot be written in full (the disk is full) is reported as a failed
destination (-2), not as done: the destination is a private node of the full device, on which
every write fails as on a full disk. (Wine does not delete a device node, so the removal of the
half-written file is not observable here.)

usage: check_scramble_full_disk.py <wine-run> <formats_probe.exe> <work folder>
Exits 77 (skipped) where device nodes cannot be made.
"""
import os
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from check_codes import windows_path  # noqa: E402


def main():
    wine_run, probe, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    page = os.path.join(work, "page.asp")
    with open(page, "wb") as f:
        f.write(b"<html><%= 1 %></html>\r\n" * 5000)
    failures = []
    for flag in ("1", "0"):
        full = os.path.join(work, "full.asp")
        try:
            os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        except PermissionError:
            print("cannot make a device node here: skipped")
            return 77
        out = subprocess.run([wine_run, probe, "scramble", windows_path(page), windows_path(full), flag],
                             capture_output=True, text=True, timeout=120).stdout.strip()
        if out != "-2":
            failures.append("flag %s: result %s, want -2" % (flag, out))
        if os.path.lexists(full):
            os.remove(full)
    for f in failures:
        print("FAIL", f)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
