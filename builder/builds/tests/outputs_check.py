#!/usr/bin/env python3
"""Builds a run file and a setup package of a sample project with packtool and checks them
with programs that are not ours: Info-ZIP's unzip, 7-Zip, Python's zipfile, icoutils' wrestool.

Arguments: wine-run, packtool.exe, build_probe.exe, the embedded Setup.exe, Quillmarsh.exe,
Fennoway2.dll and Uninstall.exe, a work folder.

The sample site has ASP pages, subfolders, Polish file names, a library flagged for
registration, two files of one name in different folders, two button bitmaps, an icon and both
agreements; the setup package scrambles its pages. Polish names need a Polish ANSI code page,
so packtool runs under LC_ALL=pl_PL.UTF-8, in a copy of the test prefix whose locale values that
rewrites (builder/tests/private_prefix.py), and the project file is written in code page 1250."""
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from private_prefix import PrivatePrefix  # noqa: E402

WINERUN, PACKTOOL, PROBE, SETUP, BROWSER, ENGINE, UNINSTALL, WORK = sys.argv[1:9]
PREFIX = PrivatePrefix(WINERUN)
ENV = PREFIX.env(LC_ALL="pl_PL.UTF-8")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(*args, expect=None):
    p = subprocess.run([WINERUN, *args], env=ENV, capture_output=True, timeout=900)
    # packtool writes in the terminal's encoding: UTF-8 under pl_PL.UTF-8.
    out = p.stdout.decode("utf-8", "replace").replace("\r", "")
    err = p.stderr.decode("utf-8", "replace")
    if expect is not None and p.returncode != expect:
        print(out, err)
        check(False, f"{' '.join(os.path.basename(a) for a in args[:2])}: exit {p.returncode}, expected {expect}")
    return p.returncode, out, err


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("cp1250"))


def dib(size, shade):
    pixels = b"".join(struct.pack("<BBBB", shade, 255 - shade, x & 255, 255) for x in range(size)) * size
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


# ---- the sample project ------------------------------------------------------------------
shutil.rmtree(WORK, ignore_errors=True)
rnd = random.Random(14)
site = os.path.join(WORK, "site")
sources = {
    "default.asp": '<%@ Language=VBScript %>\r\n<% Response.Write "Witaj" %>\r\n<p>home</p>\r\n',
    "news.asp": "<% For i = 1 To 3 %><li><%= i %></li><% Next %>\r\n" * 40,
    "readme.txt": "the site's readme\r\n",
    "sub/page.asp": "<% Response.Write Request.QueryString(\"x\") %>\r\n",
    "sub/readme.txt": "a readme of the same name in a subfolder\r\n",
    "img/logo.gif": bytes(rnd.getrandbits(8) for _ in range(70000)),
    "zażółć.htm": "<html><body>gęślą jaźń</body></html>\r\n",
    "łąka/gęś.asp": "<% Response.Write \"łąka\" %>\r\n",
    "lib/tool.dll": b"MZ" + bytes(rnd.getrandbits(8) for _ in range(5000)),
}
for name, data in sources.items():
    write(os.path.join(site, *name.split("/")), data)
write(os.path.join(WORK, "extra", "readme.txt"), "a readme of its own Files item\r\n")
write(os.path.join(WORK, "art", "home.bmp"), b"BM" + bytes(rnd.getrandbits(8) for _ in range(300)))
write(os.path.join(WORK, "art", "home_over.bmp"), b"BM" + bytes(rnd.getrandbits(8) for _ in range(300)))
write(os.path.join(WORK, "licence_en.txt"), "English licence terms\r\n")
write(os.path.join(WORK, "licencja_pl.txt"), "Polskie warunki licencji: zażółć\r\n")
icon_images = [(16, dib(16, 40)), (32, dib(32, 90))]
write(os.path.join(WORK, "two.ico"), ico(icon_images))
write(os.path.join(WORK, "one.ico"), ico([(24, dib(24, 150))]))
broken = bytearray(ico(icon_images))
struct.pack_into("<I", broken, 6 + 12, 0xFFFFFFF0)  # the first image's offset beyond the file
write(os.path.join(WORK, "broken.ico"), bytes(broken))

TITLE = "Sample Shop"
project = "\r\n".join([
    "[title]", f"name={TITLE}", "urlstyle=2",
    "[setup]", "language=2", f"licence={win(os.path.join(WORK, 'licence_en.txt'))}",
    f"licence2={win(os.path.join(WORK, 'licencja_pl.txt'))}", "defaultdir=<PROGRAM FILES>\\<PROJECT NAME>\\",
    "[server]", "defaultpage1=default.asp", "timeout=90",
    "[buttons]", "button1=HOME", f"bitmap1={win(os.path.join(WORK, 'art', 'home.bmp'))}",
    f"bitmapu1={win(os.path.join(WORK, 'art', 'home_over.bmp'))}", "button2=BACK",
    "[urls]", "home=default.asp", "offline=1",
    "[files]", f"path001={win(site)}\\", "target001=<PROGRAM DIR>\\", "register001=1", "crc001=1",
    f"path002={win(os.path.join(WORK, 'extra', 'readme.txt'))}", "target002=<PROGRAM DIR>\\docs\\",
]) + "\r\n"
write(os.path.join(WORK, "sample.wiz"), project)
out = os.path.join(WORK, "out")
os.makedirs(out)


# ---- checks shared by both outputs -------------------------------------------------------
def check_archive(path, what):
    """unzip, 7-Zip and zipfile accept it, and every offset counts from the start of the file."""
    p = subprocess.run(["unzip", "-t", path], capture_output=True, text=True, errors="replace")
    check(p.returncode == 0, f"{what}: unzip -t exit {p.returncode}: {p.stdout[-300:]}")
    check("extra bytes" not in p.stdout + p.stderr, f"{what}: unzip had to adjust offsets")
    p = subprocess.run(["7zz", "t", path], capture_output=True, text=True, errors="replace")
    check(p.returncode == 0 and "Everything is Ok" in p.stdout, f"{what}: 7zz t: {p.stdout[-300:]}")
    data = read(path)
    with zipfile.ZipFile(path) as z:
        check(z.testzip() is None, f"{what}: zipfile finds a bad entry")
        infos = z.infolist()
        for info in infos:
            check(data[info.header_offset:info.header_offset + 4] == b"PK\x03\x04",
                  f"{what}: {info.filename} has no local header at its offset")
        head = infos[0].header_offset if infos else 0
        # Names without the UTF-8 flag are in the OEM code page, as the archive format has them
        # (852 under a Polish locale).
        return [(i.filename if i.flag_bits & 0x800 else i.filename.encode("cp437").decode("cp852"), z.read(i))
                for i in infos], data[:head]


def parse_ini(text):
    """Sections in file order; a header is a line that starts with '['."""
    sections = []
    for line in text.split("\r\n"):
        if line.startswith("["):
            sections.append((line[1:line.index("]")], {}))
        elif "=" in line and sections:
            key, value = line.split("=", 1)
            sections[-1][1].setdefault(key, value)
    return sections


def value(sections, section, key):
    for name, keys in sections:
        if name == section and key in keys:
            return keys[key]
    return None


def signed(crc):
    return crc - (1 << 32) if crc >= 1 << 31 else crc


def verify_settings(data, what):
    path = os.path.join(WORK, "settings-check.ini")
    write(path, data)
    code, _, err = run(PACKTOOL, "verify", win(path))
    check(code == 0, f"{what}: the settings entry fails the browser's check: {err}")


def source_of(target, name):
    """The file a CRC list or script line stands for."""
    if target.startswith("<PROGRAM DIR>\\docs"):
        return os.path.join(WORK, "extra", name)
    rest = target[len("<PROGRAM DIR>\\site"):].strip("\\")
    return os.path.join(site, *[p for p in rest.split("\\") if p], name)


def check_crc_list(text, scrambled, what):
    lines = [l for l in text.split("\r\n") if l]
    listed = {}
    for line in lines:
        path, crc = line.rsplit("\t", 1)
        folder, name = path.rsplit("\\", 1)
        source = source_of(folder, name)
        check(os.path.exists(source), f"{what}: CRC line for a file that is not in the site: {path}")
        if os.path.exists(source):
            check(int(crc) == signed(zlib.crc32(read(source))), f"{what}: wrong CRC for {path}")
        listed[os.path.relpath(source, site).replace(os.sep, "/")] = True
    expected = {n for n in sources if not (scrambled and n.endswith(".asp"))}
    check(set(listed) == expected, f"{what}: CRC list names {sorted(listed)}, expected {sorted(expected)}")


def check_settings_archive(entries, settings_name, what):
    names = [n for n, _ in entries]
    check(names == [settings_name, "crc", "home.bmp", "home_over.bmp"], f"{what}: entries {names}")
    verify_settings(entries[0][1], what)
    text = entries[0][1].decode("cp1250")
    check("\tbitmap1=2\r\n\tbitmapu1=3\r\n" in text, f"{what}: bitmap numbers do not match the entries")
    check(entries[2][1] == read(os.path.join(WORK, "art", "home.bmp")), f"{what}: home.bmp differs")
    check(entries[3][1] == read(os.path.join(WORK, "art", "home_over.bmp")), f"{what}: home_over.bmp differs")
    return entries[1][1].decode("cp1250")


# ---- the setup package -------------------------------------------------------------------
package = os.path.join(out, "Setup.exe")
code, console, err = run(PACKTOOL, "setup", win(os.path.join(WORK, "sample.wiz")), win(package), "--encrypt", expect=0)
check(console.rstrip("\n").endswith("Plik zapisany."), f"setup: last line is not the Polish 'File saved.': {console[-200:]}")
check(os.listdir(out) == ["Setup.exe"], f"setup: the output folder holds {os.listdir(out)}")
entries, head = check_archive(package, "setup package")
check(head == read(SETUP), "setup: the head is not Setup.exe byte for byte")
names = [n for n, _ in entries]
check(names[-1] == ".index", f"setup: the last entry is {names[-1]}")
check(names.count(".index") == 1, "setup: more than one .index")
script = parse_ini(entries[-1][1].decode("cp1250"))
check([s for s, _ in script] == ["setup", "files", "install", "odbc", "shell", "setup"],
      f"setup: script sections {[s for s, _ in script]}")
check(value(script, "setup", "title") == TITLE, "setup: title")

files = {}
n = 0
while value(script, "files", f"file{n}") is not None:
    files[n] = value(script, "files", f"file{n}")
    n += 1
check(n == len(names) - 5, f"setup: {n} file lines for {len(names)} entries")
registered = sorted(int(k[8:]) for _, keys in script for k in keys if k.startswith("register"))
fixed = {"uninstall.exe": read(UNINSTALL), "Fennoway2.dll": read(ENGINE)}
seen = set()
for index, target in files.items():
    name, data = entries[index]
    if name in fixed:
        check(data == fixed[name], f"setup: entry {index} {name} is not the program")
        check(target == ("<SYSTEM DIR>" if name == "Fennoway2.dll" else "<PROGRAM DIR>"), f"setup: {name} goes to {target}")
        continue
    source = source_of(target, name)
    rel = os.path.relpath(source, site).replace(os.sep, "/") if "docs" not in target else "extra"
    seen.add(rel)
    if name.endswith(".asp"):
        decoded = os.path.join(WORK, "decoded.tmp")
        write(os.path.join(WORK, "scrambled.tmp"), data)
        code, _, err = run(PROBE, "decode", win(os.path.join(WORK, "scrambled.tmp")), win(decoded))
        check(code == 0 and read(decoded) == read(source), f"setup: {rel} does not decode to its source")
        check(data != read(source), f"setup: {rel} is packed plain")
    else:
        check(data == read(source), f"setup: entry {index} {name} differs from {source}")
expected_files = set(sources) | {"extra"}
check(seen == expected_files, f"setup: site entries {sorted(seen)}, expected {sorted(expected_files)}")
check(registered == sorted(i for i, t in files.items() if entries[i][0] in ("tool.dll", "Fennoway2.dll")),
      f"setup: register lines for {registered}")
dirs = []
n = 0
while value(script, "files", f"dir{n}") is not None:
    dirs.append(value(script, "files", f"dir{n}"))
    n += 1
check(sorted(dirs) == sorted(["<PROGRAM DIR>\\site", "<PROGRAM DIR>\\site\\sub", "<PROGRAM DIR>\\site\\img",
                              "<PROGRAM DIR>\\site\\łąka", "<PROGRAM DIR>\\site\\lib"]), f"setup: dirs {dirs}")
for key, entry in (("licence", ".licence"), ("licence2", ".licence2"), ("exe", ".Quillmarsh.exe"), ("rti", ".rti")):
    index = value(script, "setup", key)
    check(index is not None and names[int(index)] == entry, f"setup: {key}={index} does not name {entry}")
check(entries[names.index(".Quillmarsh.exe")][1] == read(BROWSER), "setup: .Quillmarsh.exe is not the browser")
check(entries[names.index(".licence2")][1] == read(os.path.join(WORK, "licencja_pl.txt")), "setup: .licence2")
check(value(script, "shell", "icon") == f"<PROGRAM DIR>\\{TITLE}.exe", "setup: shell icon")
rti = os.path.join(WORK, "nested.rti")
write(rti, entries[names.index(".rti")][1])
rti_entries, rti_head = check_archive(rti, "run-time archive")
check(rti_head == b"", "run-time archive: bytes before its first entry")
check_crc_list(check_settings_archive(rti_entries, TITLE + ".ini", "run-time archive"), True, "run-time archive")

# ---- the run file ------------------------------------------------------------------------
wrestool_ok = shutil.which("wrestool") is not None
check(wrestool_ok, "wrestool (icoutils) is not installed")


def resources(path):
    """(type, name, language) of every resource wrestool lists."""
    p = subprocess.run(["wrestool", "-l", path], capture_output=True, text=True)
    found = []
    for line in p.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        found.append((fields.get("--type"), fields.get("--name"), fields.get("--language")))
    return found


def resource(path, rtype, name, language):
    args = ["wrestool", "-x", "--raw", f"--type={rtype}", f"--name={name}"]
    if language is not None:
        args.append(f"--language={language}")
    return subprocess.run(args + [path], capture_output=True).stdout


def sections(image):
    """Raw data of every PE section but the resources, by name."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional
    found = {}
    for i in range(count):
        name, _, _, raw_size, raw_at = struct.unpack_from("<8sIIII", image, table + 40 * i)
        name = name.rstrip(b"\0").decode()
        if name != ".rsrc":
            found[name] = image[raw_at:raw_at + raw_size]
    return found


def run_file(icon, expect_code, what):
    target = os.path.join(out, "Sample.exe")
    args = [PACKTOOL, "run", win(os.path.join(WORK, "sample.wiz")), win(target)]
    if icon:
        args += ["--icon", win(os.path.join(WORK, icon))]
    code, console, err = run(*args, expect=expect_code)
    entries, head = check_archive(target, what)
    check_crc_list(check_settings_archive(entries, "ini.ini", what), False, what)
    head_path = os.path.join(WORK, "head.exe")
    write(head_path, head)
    return head, head_path, console


browser = read(BROWSER)
head, head_path, console = run_file(None, 0, "run file without icon")
check(head == browser, "run file without icon: the head is not the browser byte for byte")

for icon, images in (("two.ico", [icon_images[0][1], icon_images[1][1], icon_images[1][1]]),
                     ("one.ico", [dib(24, 150)] * 3)):
    what = f"run file with {icon}"
    head, head_path, console = run_file(icon, 0, what)
    if not wrestool_ok:
        continue
    listed = resources(head_path)
    original = resources(BROWSER)
    icon_language = [r[2] for r in original if r[0] == "3" and r[1] == "1"]
    for slot in range(3):
        found = [r for r in listed if r[0] == "3" and r[1] == str(slot + 1)]
        check(len(found) == 1 and [found[0][2]] == icon_language,
              f"{what}: icon image {slot + 1} is {found}, the program's images are in {icon_language}")
        check(resource(head_path, 3, slot + 1, None) == images[slot], f"{what}: icon image {slot + 1} differs")
    group = [r for r in listed if r[0] == "14"]
    check(len(group) == len([r for r in original if r[0] == "14"]), f"{what}: group icons {group}")
    data = resource(head_path, 14, group[0][1], group[0][2]) if group else b""
    entries_in_group = struct.unpack_from("<H", data, 4)[0] if len(data) >= 6 else 0
    check(entries_in_group == 3 and [struct.unpack_from("<H", data, 6 + 14 * i + 12)[0] for i in range(3)] == [1, 2, 3],
          f"{what}: the group icon does not show images 1 to 3")
    # But for the icon, the head is the browser: every other resource and every section.
    for rtype, name, language in original:
        if rtype in ("3", "14"):
            continue
        check(resource(head_path, rtype, name, language) == resource(BROWSER, rtype, name, language),
              f"{what}: resource {rtype}/{name}/{language} differs")
    check(sections(head) == sections(browser), f"{what}: a section other than the resources differs")

head, head_path, console = run_file("broken.ico", 3, "run file with a damaged icon")
check(head == browser, "run file with a damaged icon: the head is not the browser byte for byte")
check("BŁĄD: nie można zmienić ikony pliku wykonywalnego" in console, "damaged icon: string 60 not reported")
check("liczba błędów: 1" in console, "damaged icon: the last line does not count the error")


# ---- sites that no archive can hold are refused before anything is written ---------------
def refused(site_folder, what, message):
    wiz = os.path.join(WORK, "big.wiz")
    write(wiz, "\r\n".join(["[title]", "name=Big", "[files]", f"path001={win(site_folder)}\\",
                            "target001=<PROGRAM DIR>\\"]) + "\r\n")
    dest = os.path.join(WORK, "refused")
    os.makedirs(dest, exist_ok=True)
    code, console, err = run(PACKTOOL, "setup", win(wiz), win(os.path.join(dest, "Setup.exe")))
    check(code == 1, f"{what}: exit {code}")
    check(message in console, f"{what}: no refusal: {console[-300:]}")
    check(os.listdir(dest) == [], f"{what}: left {os.listdir(dest)}")


sparse = os.path.join(WORK, "sparse")
os.makedirs(sparse)
with open(os.path.join(sparse, "huge.bin"), "wb") as f:
    f.truncate(4100 * 1024 * 1024)
write(os.path.join(sparse, "small.txt"), "x")
refused(sparse, "a sparse 4.1 GB file", "przekroczyłby 4 GB")
shutil.rmtree(sparse)

many = os.path.join(WORK, "many")
os.makedirs(many)
for i in range(65536):
    open(os.path.join(many, f"f{i:05d}.txt"), "wb").close()
refused(many, "a site of 65,536 files", "65543")
shutil.rmtree(many)

PREFIX.remove()
if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
shutil.rmtree(WORK, ignore_errors=True)
print("all checks passed")
