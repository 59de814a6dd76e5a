#!/usr/bin/env python3
"""Checks of the interoperability test: Python's zipfile as an independent reader and writer."""
import os
import sys
import time
import zipfile


def check(archive, our_listing, src):
    """Every CRC checked by zipfile, and zipfile lists what ziptool lists."""
    ours = {}
    with open(our_listing, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line:
                fields = line.split("\t")
                ours[fields[0]] = fields
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        assert bad is None, f"{archive}: zipfile finds a bad CRC in {bad}"
        infos = z.infolist()
        assert [i.filename for i in infos] == list(ours), f"names differ: {[i.filename for i in infos]} vs {list(ours)}"
        for i in infos:
            o = ours[i.filename]
            stamp = "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time
            theirs = [i.filename, str(i.file_size), str(i.compress_size), "%08x" % i.CRC, stamp,
                      "%08x" % i.external_attr, str(i.compress_type)]
            assert o[:7] == theirs, f"{i.filename}: ziptool {o[:7]} zipfile {theirs}"
            path = os.path.join(src, i.filename)
            if src != "-":
                st = os.stat(path)
                # DOS times have 2-second steps; writers round either way.
                stored = time.mktime(i.date_time + (0, 0, -1))
                assert abs(stored - int(st.st_mtime)) <= 2, f"{i.filename}: time {i.date_time}, file {st.st_mtime}"
                if not i.is_dir():
                    with open(path, "rb") as f:
                        assert z.read(i) == f.read(), f"{i.filename}: bytes differ"
    print(f"zipfile: {archive}: {len(infos)} entries agree")


def make(archive, src, kind):
    """Python's own archives: deflated, stored, and streamed (data descriptors)."""
    method = zipfile.ZIP_STORED if kind == "stored" else zipfile.ZIP_DEFLATED
    paths = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for d in dirs:
            paths.append(os.path.join(root, d))
        for f in sorted(files):
            paths.append(os.path.join(root, f))

    def write(z):
        for p in paths:
            z.write(p, os.path.relpath(p, src))

    if kind == "streamed":
        class Unseekable:
            def __init__(self, f):
                self.f = f

            def write(self, b):
                return self.f.write(b)

            def flush(self):
                self.f.flush()

            def tell(self):
                raise OSError("not seekable")

            def seekable(self):
                return False

        with open(archive, "wb") as raw:
            with zipfile.ZipFile(Unseekable(raw), "w", method) as z:
                write(z)
    else:
        with zipfile.ZipFile(archive, "w", method) as z:
            write(z)


def descriptors(archive):
    """Fails unless some entry of the archive carries a data descriptor (flag bit 3)."""
    with zipfile.ZipFile(archive) as z:
        assert any(i.flag_bits & 8 for i in z.infolist()), f"{archive}: no entry with a data descriptor"


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "check":
        check(*sys.argv[2:5])
    elif cmd == "make":
        make(*sys.argv[2:5])
    elif cmd == "descriptors":
        descriptors(sys.argv[2])
    else:
        sys.exit("unknown command " + cmd)
