#!/usr/bin/env python3
"""Writes a damaged copy of a setup package, as a damaged download or a crafted file would be.

    damage_package.py <package> <kind> <output>

Kinds, each one fault in an otherwise sound package:
  flip     one byte in the middle of the first compressed entry's data
  crc      the CRC field of an entry's directory record
  name     an entry's local header names another file than its directory record
  utf16    the setup script stored as UTF-16 text (with its right CRC)
  nofiles  a setup script that names no files
  title    a setup script whose title is the browser's own name
and, as the control that the rewriting itself damages nothing:
  rewritten  the archive written anew with the script as it was
"""
import struct
import sys
import zipfile

# The site's home page, wherever the build put it in the archive.
ENTRY = "default.asp"


def records(data):
    """Each directory record: (its offset, the name, the local header's offset)."""
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    # Whatever stands before the archive (Setup's program) moves every offset.
    before = end - size - start
    at = before + start
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0] + before
        yield at, data[at + 46:at + 46 + name_len].decode("cp437"), local
        at += 46 + name_len + extra_len + comment_len


def patch(data, kind):
    data = bytearray(data)
    for record, name, local in records(bytes(data)):
        method, = struct.unpack_from("<H", data, record + 10)
        packed, = struct.unpack_from("<I", data, record + 20)
        if kind == "flip" and method == 8 and packed >= 64:
            name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
            data[local + 30 + name_len + extra_len + packed // 2] ^= 0x10
            return bytes(data)
        if kind == "crc" and name.lower().endswith(ENTRY):
            data[record + 16] ^= 0x5A
            return bytes(data)
        if kind == "name" and name.lower().endswith(ENTRY):
            # "default.asp" read as "default.`sp" from the local header only.
            data[local + 30 + len(name) - 3] = ord("`")
            return bytes(data)
    raise SystemExit("no entry to damage")


def rewrite_script(package, kind, output):
    with open(package, "rb") as f:
        data = f.read()
    source = zipfile.ZipFile(package)
    head = data[:min(info.header_offset for info in source.infolist())]
    with open(output, "wb") as f:
        f.write(head)
    with zipfile.ZipFile(output, "a") as target:
        for info in source.infolist():
            body = source.read(info)
            if info.filename == ".index":
                text = body.decode("cp1252")
                if kind == "utf16":
                    body = text.encode("utf-16")
                elif kind == "nofiles":
                    lines = text.split("\r\n")
                    body = "\r\n".join(l for l in lines if not l.startswith(("file", "register", "dir"))).encode("cp1252")
                elif kind == "title":
                    lines = [("title=Quillmarsh" if l.startswith("title=") else l) for l in text.split("\r\n")]
                    body = "\r\n".join(lines).encode("cp1252")
            target.writestr(info, body, compress_type=info.compress_type)


def main():
    package, kind, output = sys.argv[1:4]
    if kind in ("flip", "crc", "name"):
        with open(package, "rb") as f:
            data = f.read()
        with open(output, "wb") as f:
            f.write(patch(data, kind))
    elif kind in ("utf16", "nofiles", "title", "rewritten"):
        rewrite_script(package, kind, output)
    else:
        raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    main()
