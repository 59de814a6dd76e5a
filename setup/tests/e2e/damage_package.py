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
  twice    the central directory names the first entry twice (a second record of it)
  folded   two entries that are one file once case and slashes are folded (shop.mdb renamed
           DEFAULT.ASP, into the home page's folder written with "/" and in capitals)
  cut      a setup script cut short inside its last line
  unmatched  a setup script that names one entry fewer than the package holds
  device, wildcard, trailing  an entry named as Windows cannot create it (aux.mdb, shop?.mdb,
           shop.mdb.)
  long     a file item whose target folder is 300 characters long
  uninstall  a site file named uninstall.exe at the installation's root, beside Uninstall's own
and, not damaged, a package whose paths fit only in a short installation folder:
  deep     shop.mdb's target folder 236 characters deep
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


def twice(data):
    """The first directory record written a second time right after it."""
    data = bytearray(data)
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    first, _, _ = next(records(bytes(data)))
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, first + 28)
    record = bytes(data[first:first + 46 + name_len + extra_len + comment_len])
    data[first + len(record):first + len(record)] = record
    end += len(record)
    struct.pack_into("<HHI", data, end + 8, count + 1, count + 1, size + len(record))
    return bytes(data)


# Entry names as the kinds rename them.
RENAMED = {"device": {"shop.mdb": "aux.mdb"}, "wildcard": {"shop.mdb": "shop?.mdb"},
           "trailing": {"shop.mdb": "shop.mdb."}, "folded": {"shop.mdb": "DEFAULT.ASP"},
           "uninstall": {"shopfix.dll": "uninstall.exe"}}


def script_lines(kind, text, names):
    """The script's text as the kind changes it; names are the entries in directory order."""
    lines = text.split("\r\n")
    def item(name):
        return "file%d=" % names.index(name)
    if kind == "nofiles":
        lines = [l for l in lines if not l.startswith(("file", "register", "dir"))]
    elif kind == "title":
        lines = [("title=Quillmarsh" if l.startswith("title=") else l) for l in lines]
    elif kind == "folded":
        home = next(l for l in lines if l.startswith(item("default.asp")))
        folded = home.split("=", 1)[1].replace("\\", "/").upper()
        lines = [(item("shop.mdb") + folded if l.startswith(item("shop.mdb")) else l) for l in lines]
    elif kind == "long":
        lines = [(item("shop.mdb") + "<PROGRAM DIR>\\" + "d" * 300 + "\\" if l.startswith(item("shop.mdb")) else l)
                 for l in lines]
    elif kind == "deep":
        lines = [(item("shop.mdb") + "<PROGRAM DIR>\\" + "d" * 236 + "\\" if l.startswith(item("shop.mdb")) else l)
                 for l in lines]
    elif kind == "unmatched":
        last = max(i for i, l in enumerate(lines) if l.startswith("file"))
        del lines[last]
    text = "\r\n".join(lines)
    if kind == "cut":
        text = text.rstrip("\r\n")[:-3]
    return text


def rewrite_script(package, kind, output):
    with open(package, "rb") as f:
        data = f.read()
    source = zipfile.ZipFile(package)
    infos = source.infolist()
    names = [info.filename for info in infos]
    head = data[:min(info.header_offset for info in infos)]
    with open(output, "wb") as f:
        f.write(head)
    renamed = RENAMED.get(kind, {})
    with zipfile.ZipFile(output, "a") as target:
        for info in infos:
            body = source.read(info)
            if info.filename == ".index":
                text = body.decode("cp1252")
                body = text.encode("utf-16") if kind == "utf16" else script_lines(kind, text, names).encode("cp1252")
            if info.filename in renamed:
                copy = zipfile.ZipInfo(renamed[info.filename], info.date_time)
                copy.compress_type, copy.external_attr = info.compress_type, info.external_attr
                info = copy
            target.writestr(info, body, compress_type=info.compress_type)


def main():
    package, kind, output = sys.argv[1:4]
    if kind in ("flip", "crc", "name"):
        with open(package, "rb") as f:
            data = f.read()
        with open(output, "wb") as f:
            f.write(patch(data, kind))
    elif kind == "twice":
        with open(package, "rb") as f:
            data = f.read()
        with open(output, "wb") as f:
            f.write(twice(data))
    elif kind in ("utf16", "nofiles", "title", "rewritten", "folded", "cut", "unmatched", "long", "deep") or kind in RENAMED:
        rewrite_script(package, kind, output)
    else:
        raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    main()
