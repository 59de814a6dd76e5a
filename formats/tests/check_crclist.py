#!/usr/bin/env python3
"""Compares the CRC list of a fixture tree with zlib.crc32 of every file, printed signed.

usage: check_crclist.py <wine-run> <formats_probe.exe> <work folder>
"""
import os
import random
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from check_codes import windows_path  # noqa: E402
import zlib


def signed(crc):
    return crc - (1 << 32) if crc & 0x80000000 else crc


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    wine_run, probe, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    site = os.path.join(work, "site")
    rng = random.Random(6102)
    files = {
        "index.htm": b"<html>home</html>",
        "Page.ASP": b"<% Response.Write 1 %>",
        "empty.txt": b"",
        "img/photo.jpg": rng.randbytes(300000),
        "img/deep/deeper/icon.bmp": rng.randbytes(4096),
        "css/main.css": b"body { margin: 0 }",
    }
    # A file whose CRC is above 0x7FFFFFFF.
    n = 0
    while zlib.crc32(b"high %d" % n) <= 0x7FFFFFFF:
        n += 1
    files["high.txt"] = b"high %d" % n
    for name, data in files.items():
        write(os.path.join(site, name), data)
    # Folder links: one back to the site (a loop) and one to a folder outside it.
    write(os.path.join(work, "outside", "secret.txt"), b"not part of the site")
    os.symlink(site, os.path.join(site, "loop"))
    os.symlink(os.path.join(work, "outside"), os.path.join(site, "img", "elsewhere"))
    single = os.path.join(work, "single.dat")
    write(single, rng.randbytes(1001))

    failures = []
    for scramble in (0, 1):
        out = os.path.join(work, "crc%d.txt" % scramble)
        # The folder is given with a trailing backslash, the file's target without one.
        subprocess.run([wine_run, probe, "crclist", windows_path(out), str(scramble),
                        windows_path(site) + "\\", "<PROGRAM DIR>\\",
                        windows_path(single), "<SYSTEM DIR>\\data"], check=True, timeout=120)
        with open(out, "rb") as f:
            text = f.read().decode("latin-1")
        if not text.endswith("\r\n"):
            failures.append("list %d does not end in CR LF" % scramble)
        lines = text.split("\r\n")[:-1]
        want = set()
        for name, data in files.items():
            if scramble and name.lower().endswith(".asp"):
                continue
            want.add("<PROGRAM DIR>\\site\\%s\t%d" % (name.replace("/", "\\"), signed(zlib.crc32(data))))
        with open(single, "rb") as f:
            last = "<SYSTEM DIR>\\data\\single.dat\t%d" % signed(zlib.crc32(f.read()))
        want.add(last)
        if set(lines) != want or len(lines) != len(want):
            failures.append("list %d:\n  extra %s\n  missing %s" % (scramble, sorted(set(lines) - want),
                                                                    sorted(want - set(lines))))
        if lines and lines[-1] != last:
            failures.append("list %d: the second item's file is not last" % scramble)
        if not any("\t-" in line for line in lines):
            failures.append("list %d: no negative CRC" % scramble)

    for f in failures:
        print("FAIL", f)
    print("CRC lists compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
