#!/usr/bin/env python3
"""packtool end to end: the outputs of its four commands checked independently, and bad input
refused with a message, a non-zero exit and no output file left behind.

usage: packtool_test.py <wine-run> <packtool.exe> <version a.b.c.d> <work folder>
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "check_codes", os.path.join(HERE, "..", "..", "formats", "tests", "check_codes.py"))
codes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(codes)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


win = codes.windows_path


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def project(site, extra_buttons=0, files=None):
    text = ("[title]\r\nname=Shop\r\nurlstyle=1\r\nexitconfirmation=1\r\nexittext=[Bye] now\r\n"
            "[server]\r\ndefaultpage1=index.htm\r\ndefaultpage2=\r\ndefaultpage3=main.asp\r\n"
            "timeout=90\r\ncache=1\r\nmaxfiles=\r\nmaxkbytes=2048\r\nallowui=1\r\n"
            "[buttons]\r\nbutton1=HOME\r\n")
    for b in range(extra_buttons):
        text += "button%d=BACK\r\n" % (b + 2)
    text += "[urls]\r\nhome=index.htm\r\noffline=1\r\nurl001=index.htm\r\napp001=Start\r\n"
    text += "[files]\r\n"
    for i, (path, target, crc) in enumerate(files or [(win(site) + "\\", "<PROGRAM DIR>\\", 1)]):
        text += "path%03d=%s\r\ntarget%03d=%s\r\ncrc%03d=%d\r\n" % (i + 1, path, i + 1, target, i + 1, crc)
    return text.encode("latin-1")


def main():
    wine_run, packtool, version, work = sys.argv[1:5]
    numbers = [int(n) for n in version.split(".")]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def run(*args):
        return subprocess.run([wine_run, packtool] + list(args), capture_output=True, text=True, timeout=120)

    site = os.path.join(work, "site")
    write(os.path.join(site, "index.htm"), b"<html>home</html>")
    write(os.path.join(site, "main.asp"), b"<% Response.Write 1 %>")
    write(os.path.join(site, "img", "logo.gif"), b"GIF89a" + bytes(range(256)))
    good = os.path.join(work, "shop.wiz")
    write(good, project(site))

    # settings, then verify: the codes recomputed here agree, and verify accepts the text.
    out = os.path.join(work, "out")
    os.makedirs(out)
    ini = os.path.join(out, "shop.ini")
    r = run("settings", win(good), win(ini))
    check(r.returncode == 0, "settings: exit %d, %s" % (r.returncode, r.stderr))
    text = read(ini) if os.path.exists(ini) else b""
    body, _, check_part = text.partition(b"[Check]")
    check(b"\tTitle=Shop\r\n" in body and b"\tdefaultpage2=main.asp\r\n" in body,
          "settings: not the project's text: %r" % body[:200])
    want = b"\r\n\tCode1=%d\r\n\tCode2=%d" % (codes.code1(codes.checksum(body), numbers[0], numbers[3]),
                                               codes.code2(len(body)))
    check(check_part == want, "settings: codes %r, recomputed %r" % (check_part, want))
    r = run("verify", win(ini))
    check(r.returncode == 0 and r.stderr == "", "verify of a fresh text: exit %d, %s" % (r.returncode, r.stderr))
    check(r.stdout == "%s passes its check for this build\n" % win(ini), "verify of a fresh text says %r" % r.stdout)
    changed = os.path.join(out, "changed.ini")
    write(changed, text.replace(b"Title=Shop", b"Title=Shoq"))
    r = run("verify", win(changed))
    check(r.returncode == 1 and "fails its check" in r.stderr, "verify of a changed text: %d %s" % (r.returncode, r.stderr))

    # crclist: every file with zlib's CRC, printed signed.
    crc = os.path.join(out, "crc")
    r = run("crclist", win(good), win(crc))
    check(r.returncode == 0, "crclist: exit %d, %s" % (r.returncode, r.stderr))
    lines = set(read(crc).decode("latin-1").split("\r\n")[:-1]) if os.path.exists(crc) else set()
    want_lines = set()
    for name in ("index.htm", "main.asp", "img/logo.gif"):
        value = zlib.crc32(read(os.path.join(site, name)))
        value = value - (1 << 32) if value & 0x80000000 else value
        want_lines.add("<PROGRAM DIR>\\site\\%s\t%d" % (name.replace("/", "\\"), value))
    check(lines == want_lines, "crclist: %s, want %s" % (sorted(lines), sorted(want_lines)))

    # scramble: n + 14 bytes, and scrambling the result again gives the same file.
    page = os.path.join(site, "main.asp")
    secured = os.path.join(out, "main.asp")
    r = run("scramble", win(page), win(secured))
    check(r.returncode == 0, "scramble: exit %d, %s" % (r.returncode, r.stderr))
    again = os.path.join(out, "again.asp")
    run("scramble", win(secured), win(again))
    check(os.path.exists(secured) and len(read(secured)) == len(read(page)) + 14, "scramble: wrong size")
    check(os.path.exists(again) and read(again) == read(secured), "scramble of a secured page changed it")

    # The builds, started in another folder that holds files of the same names: a project's
    # relative paths are its own folder's. The project is written by hand: no line end after
    # its last line and a key no project has, which is named on stderr and passed over.
    decoy = os.path.join(work, "decoy")
    write(os.path.join(decoy, "site", "index.htm"), b"DECOY")
    write(os.path.join(decoy, "art", "home.bmp"), b"BM DECOY")
    write(os.path.join(site, "..", "art", "home.bmp"), b"BM" + bytes(range(200)))
    relative = os.path.join(work, "relative.wiz")
    write(relative, b"[title]\r\nname=Shop\r\ncolour=red\r\n[buttons]\r\nbutton1=HOME\r\nbitmap1=art\\home.bmp\r\n"
          b"[files]\r\npath001=site\\\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1")

    def run_in(folder, *args):
        return subprocess.run([wine_run, packtool] + list(args), capture_output=True, text=True, timeout=300,
                              cwd=folder)

    built_setup, built_run = os.path.join(out, "Setup.exe"), os.path.join(out, "Shop.exe")
    for command, output in [("setup", built_setup), ("run", built_run)]:
        r = run_in(decoy, command, win(relative), win(output))
        check(r.returncode == 0, "%s from another folder: exit %d, %s%s" % (command, r.returncode, r.stdout, r.stderr))
        check(r.stderr == "packtool: %s: line 3: ignored: colour in [title] is no key of a project\n" % win(relative),
              "%s: the line passed over is not named: %r" % (command, r.stderr))
        check(r.stdout.replace("\r", "").rstrip("\n").endswith("File saved."), "%s: %r" % (command, r.stdout[-200:]))
    if os.path.exists(built_setup):
        with zipfile.ZipFile(built_setup) as z:
            check(z.read("index.htm") == read(os.path.join(site, "index.htm")), "setup: not the project's index.htm")
    if os.path.exists(built_run):
        with zipfile.ZipFile(built_run) as z:
            check(z.read("home.bmp") == read(os.path.join(work, "art", "home.bmp")), "run: not the project's bitmap")

    # A saved package that lacks an item says so: its closing line counts the error and the
    # lines after it name what is not in the package.
    lacking = os.path.join(work, "lacking.wiz")
    write(lacking, project(site, files=[("site\\", "<PROGRAM DIR>\\", 0), ("gone.htm", "<PROGRAM DIR>\\", 0)]))
    r = run_in(decoy, "setup", win(lacking), win(built_setup))
    tail = r.stdout.replace("\r", "").rstrip("\n").split("\n")[-2:]
    check(r.returncode == 3 and tail == ["File saved with errors: 1.", "  Not in the package: %s\\gone.htm" % win(work)],
          "setup lacking an item: exit %d, %r" % (r.returncode, tail))

    # Bad input: a message, a non-zero exit, the output as it was (absent or old).
    too_many = os.path.join(work, "buttons.wiz")
    write(too_many, project(site, extra_buttons=14))
    missing_item = os.path.join(work, "missing.wiz")
    write(missing_item, project(site, files=[(win(os.path.join(work, "nowhere")) + "\\", "<PROGRAM DIR>\\", 1)]))
    altered = os.path.join(work, "altered.asp")
    data = bytearray(read(secured))
    data[len(data) // 2 + 7] ^= 1
    write(altered, bytes(data))
    garbage = os.path.join(work, "garbage.wiz")
    write(garbage, b"\xff\xfe[\0t\0i\0")
    for args, message in [
            (("settings", win(os.path.join(work, "none.wiz")), "OUT"), "none.wiz"),
            (("settings", win(garbage), "OUT"), "garbage.wiz"),
            (("settings", win(too_many), "OUT"), "too many toolbar buttons"),
            (("crclist", win(missing_item), "OUT"), "nowhere"),
            (("crclist", win(good), win(os.path.join(work, "no", "crc"))), "no"),
            (("scramble", win(os.path.join(work, "none.asp")), "OUT"), "none.asp"),
            (("scramble", win(altered), "OUT"), "was changed"),
            (("scramble", win(page), win(os.path.join(work, "no", "x.asp"))), "no"),
            (("verify", win(os.path.join(work, "none.ini"))), "none.ini"),
            (("verify", win(good)), "no Code2"),
    ]:
        old = os.path.join(out, "old.txt")
        write(old, b"old content")
        args = [win(old) if a == "OUT" else a for a in args]
        before = sorted(os.listdir(out))
        r = run(*args)
        what = " ".join(args[:1] + [os.path.basename(a) for a in args[1:]])
        check(r.returncode == 1, "%s: exit %d" % (what, r.returncode))
        check(r.stderr.startswith("packtool: ") and message in r.stderr and r.stderr.count("\n") == 1,
              "%s: message %r" % (what, r.stderr))
        check(read(old) == b"old content", "%s: output changed" % what)
        check(sorted(os.listdir(out)) == before, "%s: files left behind: %s" % (what, sorted(os.listdir(out))))
    for args in [(), ("settings", "a"), ("pack", "a", "b"), ("verify", "a", "b")]:
        r = run(*args)
        check(r.returncode == 2 and "usage: packtool" in r.stderr, "usage %s: %d" % (args, r.returncode))

    for f in failures:
        print("FAIL", f)
    print("packtool checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
