#!/usr/bin/env python3
"""Recomputes the settings checksum and the check codes on their own and compares them with
what the formats library writes.

usage: check_codes.py <wine-run> <formats_probe.exe> <version a.b.c.d> <work folder>
"""
import os
import random
import re
import shutil
import subprocess
import sys

MASK = 0xFFFFFFFF


def checksum(data):
    """16-bit little-endian words summed with the carry folded back after each, folded once
    more, plus the length."""
    total = 0
    padded = data + b"\0" if len(data) % 2 else data
    for i in range(0, len(padded), 2):
        total += padded[i] | (padded[i + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + len(data)) & MASK


def code1(s, v1, v4):
    return ((77 * v1 + 8 * v4 + 604913275) & MASK) ^ (~s & MASK)


def code2(length):
    return ((0xD7A3E619 - length) & MASK) ^ 0x5E3BC174


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    wine_run, probe, version, work = sys.argv[1:5]
    numbers = [int(n) for n in version.split(".")]
    v1, v4 = numbers[0], numbers[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    # The checksum of lengths 0, 1, 2, odd, even and 1 MB of random bytes.
    rng = random.Random(1161)
    files = []
    for length in (0, 1, 2, 3, 255, 4096, 4097, 1 << 20, (1 << 20) + 1):
        path = os.path.join(work, "sum%d.bin" % length)
        with open(path, "wb") as f:
            f.write(rng.randbytes(length))
        files.append(path)
    # All bytes 0xFF: the largest words, every addition carries.
    path = os.path.join(work, "ones.bin")
    with open(path, "wb") as f:
        f.write(b"\xff" * 70001)
    files.append(path)
    out = subprocess.run([wine_run, probe, "checksum"] + [windows_path(p) for p in files],
                         check=True, capture_output=True, text=True).stdout.split()
    for path, got in zip(files, out):
        with open(path, "rb") as f:
            want = checksum(f.read())
        if int(got) != want:
            failures.append("%s: checksum %s, recomputed %d" % (os.path.basename(path), got, want))
    if len(out) != len(files):
        failures.append("probe printed %d checksums for %d files" % (len(out), len(files)))

    # The settings texts of the edge cases.
    samples = os.path.join(work, "samples")
    os.makedirs(samples)
    subprocess.run([wine_run, probe, "samples", windows_path(samples)], check=True)
    names = sorted(os.listdir(samples), key=lambda n: int(n.split(".")[0]))
    if not names:
        failures.append("no sample texts")
    for name in names:
        with open(os.path.join(samples, name), "rb") as f:
            text = f.read()
        m = re.search(rb"\[Check\]\r\n\tCode1=(\d+)\r\n\tCode2=(\d+)\Z", text)
        if not m:
            failures.append("%s: no [Check] section at the end" % name)
            continue
        length = m.start()
        body = text[:length]
        want1, want2 = code1(checksum(body), v1, v4), code2(length)
        got1, got2 = int(m.group(1)), int(m.group(2))
        if (got1, got2) != (want1, want2):
            failures.append("%s: codes %d %d, recomputed %d %d" % (name, got1, got2, want1, want2))
        if ((0xD7A3E619 - (got2 ^ 0x5E3BC174)) & MASK) != length:
            failures.append("%s: Code2 does not give the length %d" % (name, length))

    for f in failures:
        print("FAIL", f)
    print("%d checksums and %d settings texts compared" % (len(files), len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
