#!/usr/bin/env python3
"""packtool run and setup refuse, before anything is written, what would lose a file or ship a
broken program: a destination that is one of the build's own inputs (in every spelling), a
destination folder that does not exist, a title whose program file clashes with a file the
package installs at its root, a url longer than the browser takes, a site file or folder Setup
could not install whole (a name Windows cannot create, one installed as Uninstall's program, a
path too long); and name a CRC-checked item that cannot be read. Each build is started from the project's folder and from another one;
every input keeps its bytes. And a project on a network share takes its root-relative paths
from the share.

usage: packtool_refusals_test.py <wine-run> <packtool.exe> <build_probe.exe> <work folder>
"""
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

from private_prefix import PrivatePrefix

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("cp1250"))


def tree(folder):
    """Every file below folder with a digest of its bytes."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def project(title="Shop", home="index.asp", button_url=None, files=None, crc_path="index.asp"):
    text = "[title]\r\nname=%s\r\n[buttons]\r\nbutton1=HOME\r\nbitmap1=art\\home.bmp\r\n" % title
    if button_url is not None:
        text += "button2=USER\r\nurl2=%s\r\n" % button_url
    text += "[urls]\r\nhome=%s\r\n[files]\r\n" % home
    items = files if files is not None else [(crc_path, 1), ("style.css", 0), ("img\\", 0)]
    for i, (path, crc) in enumerate(items):
        text += "path%03d=%s\r\ntarget%03d=<PROGRAM DIR>\\\r\ncrc%03d=%d\r\n" % (i + 1, path, i + 1, i + 1, crc)
    text += "[setup]\r\nlicence=licence.txt\r\n"
    return text


def main():
    wine_run, packtool, probe, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    proj = os.path.join(work, "garden")
    other = os.path.join(work, "elsewhere")
    os.makedirs(other)
    write(os.path.join(proj, "index.asp"), "<% Response.Write 1 %>")
    write(os.path.join(proj, "style.css"), "body { color: green }")
    write(os.path.join(proj, "img", "logo.gif"), b"GIF89a" + bytes(range(64)))
    write(os.path.join(proj, "img", "Long Picture Name.gif"), b"GIF89a long")
    write(os.path.join(proj, "art", "home.bmp"), b"BM" + bytes(range(100)))
    write(os.path.join(proj, "art", "app.ico"), b"\0\0\1\0\0\0")
    write(os.path.join(proj, "licence.txt"), "Use it well.")
    wiz = os.path.join(proj, "garden-shop.wiz")
    write(wiz, project())

    def windows(path):
        return "Z:" + path.replace("/", "\\")

    # The Polish runs in a copy of the prefix, whose locale values they rewrite (private_prefix.py).
    polish_prefix = PrivatePrefix(wine_run)
    prefix = subprocess.run(["bash", "-c", '. "$1/env.sh"; echo "$WINEPREFIX"', "-", os.path.dirname(wine_run)],
                            capture_output=True, text=True).stdout.strip()

    def run(cwd, *args, polish=False):
        env = polish_prefix.env(LC_ALL="pl_PL.UTF-8") if polish else None
        p = subprocess.run([wine_run, packtool] + list(args), capture_output=True, timeout=300, cwd=cwd, env=env)
        # packtool writes in the terminal's encoding: UTF-8 under pl_PL.UTF-8 (the other runs' lines
        # checked here are ASCII).
        encoding = "utf-8" if polish else "cp1250"
        return p.returncode, p.stdout.decode(encoding, "replace").replace("\r", ""), p.stderr.decode(encoding, "replace")

    # The short name the system gives a long file name, asked of the system itself.
    def short_name(path):
        p = subprocess.run([wine_run, probe, "shortname", windows(path)], capture_output=True, timeout=120)
        return p.stdout.decode("cp1250").strip()

    # Refused: exit 1, the message and its detail, no input changed, nothing left behind.
    def refused(cwd, args, lines, what, polish=False):
        before = tree(work)
        code, out, err = run(cwd, *args, polish=polish)
        check(code == 1, "%s: exit %d, %s%s" % (what, code, out, err))
        for line in lines:
            check(line in out.split("\n"), "%s: no line %r in %r" % (what, line, out))
        check(tree(work) == before, "%s: files changed or left behind" % what)

    # 1. A destination that is one of the build's inputs, however it is spelled, from the
    # project's folder and from another one.
    long_gif = os.path.join(proj, "img", "Long Picture Name.gif")
    short_gif = short_name(long_gif)
    check("~" in short_gif, "no short name for %s: %r" % (long_gif, short_gif))
    inputs = [
        ("garden-shop.wiz", "  it is the project file %s" % "garden-shop.wiz"),
        ("GARDEN-SHOP.WIZ", "  it is the project file %s" % "garden-shop.wiz"),
        ("img\\..\\.\\garden-shop.wiz", "  it is the project file %s" % "garden-shop.wiz"),
        ("index.asp", "  it is the Files item %s\\index.asp" % windows(proj)),
        ("img/logo.gif", "  it lies in the Files item %s\\img\\" % windows(proj)),
        (short_gif, "  it lies in the Files item %s\\img\\" % windows(proj)),
        ("img", "  it is the Files item %s\\img\\" % windows(proj)),
        ("licence.txt", "  it is the licence %s\\licence.txt" % windows(proj)),
        ("art\\Home.bmp", "  it is the button bitmap %s\\art\\home.bmp" % windows(proj)),
    ]
    for command in ("run", "setup"):
        for destination, detail in inputs:
            for cwd in (proj, other):
                at = destination if cwd == proj or os.path.isabs(destination) or "~" in destination \
                    else windows(proj) + "\\" + destination
                project_arg = "garden-shop.wiz" if cwd == proj else windows(wiz)
                if detail.startswith("  it is the project file"):
                    detail = "  it is the project file %s" % project_arg
                refused(cwd, [command, project_arg, at],
                        ["ERROR: the destination %s is a file the build reads" % at, detail],
                        "%s to %s from %s" % (command, at, os.path.basename(cwd)))
    refused(other, ["run", windows(wiz), windows(proj) + "\\art\\APP.ICO", "--icon", windows(proj) + "\\art\\app.ico"],
            ["  it is the icon %s\\art\\app.ico" % windows(proj)], "run to its own icon")
    refused(other, ["setup", windows(wiz), windows(proj) + "\\index.asp"],
            ["BŁĄD: plik docelowy %s\\index.asp jest plikiem, który budowanie odczytuje" % windows(proj),
             "  to pozycja listy plików %s\\index.asp" % windows(proj)], "setup to index.asp in Polish", polish=True)

    # 2. A destination folder that does not exist is named before any work.
    for command in ("run", "setup"):
        for cwd in (proj, other):
            refused(cwd, [command, windows(wiz), "missing\\out.exe"],
                    ["ERROR: the destination folder %s\\missing\\ does not exist" % windows(cwd)],
                    "%s into a missing folder from %s" % (command, os.path.basename(cwd)))
    refused(proj, ["setup", windows(wiz), "missing\\Setup.exe"],
            ["BŁĄD: folder docelowy %s\\missing\\ nie istnieje" % windows(proj)], "missing folder in Polish",
            polish=True)

    # 3. A title whose program file clashes with a file installed at the installation's root.
    out = os.path.join(work, "out")
    os.makedirs(out)
    uninstall = os.path.join(proj, "uninstall.wiz")
    write(uninstall, project(title="Uninstall"))
    write(os.path.join(proj, "shop.EXE"), "not a program")
    clashing = os.path.join(proj, "clash.wiz")
    write(clashing, project(files=[("index.asp", 1), ("shop.EXE", 0)]))
    for cwd in (proj, other):
        refused(cwd, ["setup", windows(uninstall), windows(out) + "\\Setup.exe"],
                ["ERROR: the application's program file Uninstall.exe would replace a file the package installs",
                 "  uninstall.exe is the program that removes the installation"], "title Uninstall")
        refused(cwd, ["setup", windows(clashing), windows(out) + "\\Setup.exe"],
                ["ERROR: the application's program file Shop.exe would replace a file the package installs",
                 "  %s\\shop.EXE is a file of the site in the installation's folder" % windows(proj)],
                "title Shop with a site file shop.EXE")
    # Below the root the same name clashes with nothing.
    write(os.path.join(proj, "img", "Shop.exe"), "not a program either")
    code, stdout, _ = run(other, "setup", windows(wiz), windows(out) + "\\Setup.exe")
    check(code == 0 and stdout.rstrip("\n").endswith("File saved."), "Shop.exe in img\\: exit %d %r" % (code, stdout))
    os.remove(os.path.join(proj, "img", "Shop.exe"))

    # 4. Urls longer than the browser takes: the home page and a button's url.
    long_home = os.path.join(proj, "long-home.wiz")
    write(long_home, project(home="a" * 996 + ".asp"))
    long_button = os.path.join(proj, "long-button.wiz")
    write(long_button, project(button_url="b" * 497 + ".asp"))
    fits = os.path.join(proj, "fits.wiz")
    write(fits, project(home="a" * 496 + ".asp", button_url="b" * 496 + ".asp"))
    for command in ("run", "setup"):
        for cwd in (proj, other):
            refused(cwd, [command, windows(long_home), windows(out) + "\\x.exe"],
                    ["ERROR: the url of the home page is longer than 500 characters"], "%s long home" % command)
            refused(cwd, [command, windows(long_button), windows(out) + "\\x.exe"],
                    ["ERROR: the url of toolbar button 2 (USER) is longer than 500 characters"],
                    "%s long button url" % command)
        code, stdout, err = run(other, command, windows(fits), windows(out) + "\\fits.exe")
        check(code == 0, "%s with urls of 500 characters: exit %d %s %s" % (command, code, stdout, err))
    refused(other, ["settings", windows(long_home), windows(out) + "\\x.ini"], [], "settings long home")
    refused(proj, ["run", windows(long_home), windows(out) + "\\x.exe"],
            ["BŁĄD: adres url strony startowej jest dłuższy niż 500 znaków"], "long home in Polish", polish=True)

    # 5. A CRC-checked item that cannot be read is named with the reason.
    missing_crc = os.path.join(proj, "missing-crc.wiz")
    write(missing_crc, project(crc_path="gone.asp"))
    for command in ("run", "setup"):
        for cwd in (proj, other):
            refused(cwd, [command, windows(missing_crc), windows(out) + "\\x.exe"],
                    ["ERROR: %s\\gone.asp is checked by its CRC but cannot be read" % windows(proj)],
                    "%s with a missing CRC item" % command)

    # 6. A numbered list with a gap: the items after it were not read, so no output is made
    # without them. Each list named with its first missing key and the items after it; the
    # other commands that write from the project refuse too; and with the gap closed it builds.
    gap_text = ("[title]\r\nname=Shop\r\n[urls]\r\nhome=index.asp\r\n[files]\r\n"
                "path001=index.asp\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1\r\n"
                "path003=style.css\r\ntarget003=<PROGRAM DIR>\\\r\n"
                "path004=img\\\r\ntarget004=<PROGRAM DIR>\\\r\n"
                "[install]\r\nexe002=extra.exe\r\n")
    gap = os.path.join(proj, "gap.wiz")
    write(gap, gap_text)
    files_line = "  [files] has no path002: the items after it (003, 004) were not read"
    install_line = "  [install] has no exe001: the items after it (002) were not read"
    for cwd in (proj, other):
        refused(cwd, ["setup", windows(gap), windows(out) + "\\gap.exe"],
                ["ERROR: the project file holds items that were not read", files_line, install_line], "setup with gaps")
        # The run file carries no installers: only the list it would leave items out of is named.
        before = tree(work)
        code, stdout, err = run(cwd, "run", windows(gap), windows(out) + "\\gap.exe")
        check(code == 1 and files_line in stdout.split("\n") and install_line not in stdout.split("\n"),
              "run with gaps: exit %d %r %r" % (code, stdout, err))
        check(tree(work) == before, "run with gaps: files changed or left behind")
    before = tree(work)
    code, stdout, err = run(proj, "crclist", windows(gap), windows(out) + "\\gap.txt")
    check(code == 1 and files_line.strip() in err, "crclist with a gap: exit %d %r" % (code, err))
    check(tree(work) == before, "crclist with a gap: files changed or left behind")
    refused(proj, ["setup", windows(gap), windows(out) + "\\gap.exe"],
            ["BŁĄD: plik projektu zawiera pozycje, które nie zostały odczytane",
             "  w [files] brak path002: pozycje po niej (003, 004) nie zostały odczytane"], "gaps in Polish", polish=True)
    closed = os.path.join(proj, "closed.wiz")
    write(closed, gap_text.replace("path003=", "path002=").replace("target003=", "target002=").replace(
        "path004=", "path003=").replace("target004=", "target003=").replace("exe002=", "exe001="))
    for command in ("run", "setup"):
        code, stdout, err = run(other, command, windows(closed), windows(out) + "\\closed.exe")
        check(code == 0 and stdout.rstrip("\n").endswith("File saved."), "%s without the gap: exit %d %r %r" % (
            command, code, stdout, err))
    with zipfile.ZipFile(os.path.join(out, "closed.exe")) as z:
        check({"index.asp", "style.css", "logo.gif"} <= set(n.split("/")[-1] for n in z.namelist()),
              "closed gap: %r" % z.namelist())

    # 6b. Every list each build carries is refused with a gap, and an item numbered in another
    # width (path03 beside path001) as a gap is: named, nothing written, the inputs byte for
    # byte; a list a build does not carry leaves it to build (settings has no [files]).
    lists = {
        "buttons": ("buttons", "button1=HOME\r\nbitmap1=art\\home.bmp\r\nbutton3=BACK\r\n",
                    "  [buttons] has no button2: the items after it (3) were not read"),
        "urls": ("urls", "app001=Shop\r\nurl001=index.asp\r\napp003=Far\r\nurl003=style.css\r\n",
                 "  [urls] has no app002: the items after it (003) were not read"),
        "files": ("files", "path003=style.css\r\ntarget003=<PROGRAM DIR>\\\r\n",
                  "  [files] has no path002: the items after it (003) were not read"),
        "install": ("install", "exe002=extra.exe\r\n", "  [install] has no exe001: the items after it (002) were not read"),
        "odbc": ("odbc", "dsn002=Shop\r\ndriver002=Some Driver\r\n",
                 "  [odbc] has no dsn001: the items after it (002) were not read"),
        "width": ("files", "path03=style.css\r\ntarget03=<PROGRAM DIR>\\\r\n",
                  "  [files] has path03, target03 numbered in another width than path001: not read"),
        "width, Polish": ("files", "Path0002=style.css\r\n",
                          "  w [files] Path0002 mają numer o innej liczbie cyfr niż path001: nie zostały odczytane"),
    }
    carried = {"run": {"buttons", "urls", "files"}, "setup": {"buttons", "urls", "files", "install", "odbc"},
               "settings": {"buttons", "urls"}, "crclist": {"files"}}
    for name, (section, gap_lines, named) in lists.items():
        sections = {"urls": "home=index.asp\r\n", "files": "path001=index.asp\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1\r\n"}
        sections[section] = sections.get(section, "") + gap_lines
        listed = os.path.join(proj, "list.wiz")
        write(listed, "[title]\r\nname=Shop\r\n" + "".join("[%s]\r\n%s" % item for item in sections.items()))
        polish = name.endswith("Polish")
        for command, carries in carried.items():
            if polish and command != "run":
                continue
            what = "%s with a gap in %s" % (command, name)
            destination = os.path.join(out, "list.out")
            before = tree(work)
            code, stdout, err = run(proj, command, windows(listed), windows(destination), polish=polish)
            if section in carries:
                check(code == 1 and named in (stdout + err.replace("\r", "")).split("\n"),
                      "%s: exit %d, no line %r in %r %r" % (what, code, named, stdout, err))
                check(tree(work) == before, "%s: files changed or left behind" % what)
            else:
                check(code == 0 and os.path.exists(destination), "%s: exit %d, %r %r" % (what, code, stdout, err))
                os.remove(destination)

    # 7. What Setup could not install whole, named: a site file or folder whose name Windows
    # cannot create as written (made here from Linux, where they are plain names), a site file
    # that would be installed as Uninstall's program, and a path too long in any installation.
    bad = os.path.join(work, "bad")
    bad_names = ["aux.txt", "NUL", "com1.log", "trail.", "blank ", "star*x", "q?x", "col:x", "pipe|x",
                 "quote\"x", "less<x", "ctl\x01x"]
    for name in bad_names + ["con/"]:
        shutil.rmtree(bad, ignore_errors=True)
        write(os.path.join(bad, "site", "ok.txt"), "a good file")
        write(os.path.join(bad, "licence.txt"), "Use it well.")
        write(os.path.join(bad, "site", name.rstrip("/"), "inner.txt") if name.endswith("/")
              else os.path.join(bad, "site", name), "the file of a name Windows cannot create")
        write(os.path.join(bad, "bad.wiz"), project(files=[("site\\", 0)]).replace("art\\home.bmp", ""))
        refused(bad, ["setup", "bad.wiz", windows(out) + "\\Setup.exe"],
                ["ERROR: Setup cannot install %s\\site\\%s" % (windows(bad), name.rstrip("/")),
                 "  its name is one Windows cannot create as written (a device name such as CON or COM1, a name "
                 "ending in a dot or a blank, a control character or one of the characters : * ? \" < > |)"],
                "a site file named %r" % name)
    shutil.rmtree(bad, ignore_errors=True)
    write(os.path.join(bad, "site", "ok.txt"), "a good file")
    write(os.path.join(bad, "licence.txt"), "Use it well.")
    write(os.path.join(bad, "bad.wiz"), project(files=[("site\\", 0)]).replace("art\\home.bmp", ""))
    code, stdout, err = run(bad, "setup", "bad.wiz", windows(out) + "\\Setup.exe")
    check(code == 0, "the same site with good names only: exit %d %r %r" % (code, stdout, err))
    write(os.path.join(bad, "tools", "UNINSTALL.exe"), "a program of the site")
    write(os.path.join(bad, "uninstall.wiz"),
          project(files=[("site\\", 0), ("tools\\UNINSTALL.exe", 0)]).replace("art\\home.bmp", ""))
    refused(bad, ["setup", "uninstall.wiz", windows(out) + "\\Setup.exe"],
            ["ERROR: Setup cannot install %s\\tools\\UNINSTALL.exe" % windows(bad),
             "  it would be installed as the same file as uninstall.exe"], "a site file uninstall.exe at the root")
    write(os.path.join(bad, "long.wiz"), project(files=[("site\\", 0)]).replace("art\\home.bmp", "").replace(
        "target001=<PROGRAM DIR>\\", "target001=<PROGRAM DIR>\\" + "d" * 300 + "\\"))
    refused(bad, ["setup", "long.wiz", windows(out) + "\\Setup.exe"],
            ["ERROR: Setup cannot install %s\\site" % windows(bad),
             "  its installed path would be longer than Windows allows (259 characters for a file, 247 for a "
             "folder) even in the shortest installation folder"], "a target folder of 300 characters")
    shutil.rmtree(bad, ignore_errors=True)

    # A root-relative path of a project on a network share is the share's, not the current
    # drive's: the share is mapped into the prefix as wine maps shares (dosdevices/unc).
    server = "qmshare%d" % os.getpid()
    unc = os.path.join(prefix, "dosdevices", "unc", server)
    share = os.path.join(work, "share")
    write(os.path.join(share, "site", "index.asp"), "<% Response.Write \"share\" %>")
    write(os.path.join(share, "proj", "shop.wiz"),
          "[title]\r\nname=Shop\r\n[files]\r\npath001=\\site\\index.asp\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1\r\n")
    os.makedirs(unc, exist_ok=True)
    os.symlink(share, os.path.join(unc, "share"))
    try:
        for cwd in (other, work):
            setup = os.path.join(out, "share-setup.exe")
            code, stdout, err = run(cwd, "setup", "\\\\%s\\share\\proj\\shop.wiz" % server, windows(setup))
            check(code == 0 and stdout.rstrip("\n").endswith("File saved."),
                  "setup of a project on a share from %s: exit %d %r %r" % (os.path.basename(cwd), code, stdout, err))
            if os.path.exists(setup):
                with zipfile.ZipFile(setup) as z:
                    check(z.read("index.asp") == b"<% Response.Write \"share\" %>", "not the share's index.asp")
                os.remove(setup)
    finally:
        shutil.rmtree(unc)

    polish_prefix.remove()

    for f in failures:
        print("FAIL", f)
    print("packtool refusals checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
