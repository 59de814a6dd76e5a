#!/usr/bin/env python3
"""The command-line programs print the right letters wherever their output goes: a terminal (a
pseudo-terminal, which wine makes a console of), a pipe and a file, under pl_PL.UTF-8 and
C.UTF-8, where the terminal's encoding is UTF-8. packtool's Polish build lines and its error
lines, pagerequest's answers and sentences, setup_headless's lines of a Polish Setup and
Uninstall (Polish through, no English word of its own in them); and a path argument that the
system's code page cannot spell is refused with a sentence that names it, never looked for under
a look-alike name.

usage: terminal_text_test.py <wine-run> <packtool.exe> <pagerequest.exe> <setup_headless.exe>
                             <Fennoway2.dll> <work folder>
"""
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import termios
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "builder", "tests"))
from private_prefix import PrivatePrefix  # noqa: E402

failures = []


def check(condition, what, detail=""):
    print(("ok: " if condition else "FAILED: ") + what + ("" if condition or not detail else ": %s" % detail))
    if not condition:
        failures.append(what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# A terminal's control sequences (the console moves its cursor, hides and shows it).
CONTROL = re.compile(r"\x1b(\[[?0-9;]*[A-Za-z]|\][^\x07]*\x07|[()][A-Z0-9])")


def run(args, env, mode, work):
    """Runs a program through wine-run with its output on a pseudo-terminal, a pipe or a file;
    gives its exit code and its standard output and error as text (one text for a terminal,
    where both go)."""
    if mode == "pipe":
        r = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
    if mode == "file":
        out_path, err_path = os.path.join(work, "out.txt"), os.path.join(work, "err.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=600).returncode
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")
    master, slave = pty.openpty()
    # Wide enough that no line of ours is wrapped by the console.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    chunks = []

    def read():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            chunks.append(data)

    reader = threading.Thread(target=read)
    reader.start()
    p = subprocess.Popen(args, env=env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    code = p.wait(timeout=600)
    reader.join(timeout=60)
    os.close(master)
    text = CONTROL.sub("", b"".join(chunks).decode("utf-8", "replace"))
    return code, text, text


def lines(text):
    return [line for line in text.replace("\r", "").split("\n")]


def main():
    wine_run, packtool, pagerequest, headless, engine, work = sys.argv[1:7]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Every run takes a private copy of the prefix: a program started under another locale
    # rewrites the prefix's locale values, and Setup installs into it.
    private = PrivatePrefix(wine_run)

    def win(path):
        return subprocess.run([wine_run, "winepath", "-w", path], capture_output=True, text=True,
                              env=private.env()).stdout.strip()

    subprocess.run([wine_run, "regsvr32", "/s", win(engine)], capture_output=True, timeout=300, env=private.env())
    # Pages and project files are in the code page; the folders have names the code page of
    # the locale can spell (Polish letters in windows-1250, "ó" in windows-1252 as well).
    locales = [
        ("pl_PL.UTF-8", "księga", "Księga gości", "Łucja Żółć"),
        ("C.UTF-8", "góra", "Góra", "Góra"),
    ]
    for locale, folder, page_text, name in locales:
        env = private.env(LC_ALL=locale)
        code_page = "cp1250" if locale.startswith("pl") else "cp1252"
        site = os.path.join(work, locale, folder)
        write(os.path.join(site, "index.asp"), ('<%% Response.Write "%s" %%>' % page_text).encode(code_page))
        write(os.path.join(site, "name.asp"), b'<% Response.Write "name " & Request.Form("name") %>')
        project = os.path.join(site, "site.wiz")
        write(project, ("[title]\r\nname=Terminal %d\r\n[server]\r\ncache=0\r\n[urls]\r\nhome=index.asp\r\n"
                        "[files]\r\npath001=index.asp\r\ntarget001=<PROGRAM DIR>\\\r\n"
                        "path002=missing.asp\r\ntarget002=<PROGRAM DIR>\\\r\n" % os.getpid()).encode(code_page))
        run_file = os.path.join(site, "site.exe")
        subprocess.run([wine_run, packtool, "run", win(project), win(run_file)], capture_output=True, timeout=300,
                       env=env)
        check(os.path.exists(run_file), "%s: packtool built the run file" % locale)
        polish = locale.startswith("pl")
        for mode in ("terminal", "pipe", "file"):
            what = "%s, %s" % (locale, mode)
            # packtool: a setup build with an item missing, saved with errors.
            code, out, err = run([wine_run, packtool, "setup", win(project), win(os.path.join(site, "Setup.exe"))],
                                 env, mode, work)
            want = (["Tworzenie nagłówka instalatora... gotowe", "Plik zapisany; liczba błędów: 1.",
                     "  Brak w pakiecie: %s" % win(os.path.join(site, "missing.asp"))] if polish else
                    ["Creating setup header... done", "File saved with errors: 1.", "  Not in the package: %s" % win(os.path.join(site, "missing.asp"))])
            got = lines(out)
            check(code == 3 and all(line in got for line in want), "%s: packtool's build lines" % what,
                  "exit %d, %r in %r" % (code, want, got))
            error = [line for line in lines(out if mode == "terminal" else out + err)
                     if line.startswith("BŁĄD: " if polish else "ERROR: ")]
            check(len(error) == 1 and win(os.path.join(site, "missing.asp")) in error[0],
                  "%s: packtool's error line names the item" % what, repr(error))
            # pagerequest: the page's letters, a form's field, a sentence naming the site.
            code, out, err = run([wine_run, pagerequest, win(run_file), "index.asp", "--", "name.asp", "name=" + name,
                                  "--", "missing.asp"], env, mode, work)
            got = lines(out)
            check(code == 4 and page_text in got and "name " + name in got,
                  "%s: pagerequest's answers %r and %r" % (what, page_text, "name " + name), "exit %d, %r" % (code, got))
            sentence = "pagerequest: http://home/missing.asp: no such page in the site %s\\." % win(site)
            check(sentence in lines(err), "%s: pagerequest's sentence on the missing page" % what,
                  "%r in %r" % (sentence, err))

        # A path the code page cannot spell is refused, named, and nothing is looked for under
        # another spelling: in C.UTF-8 (windows-1252) "ę" has no letter.
        if not polish:
            foreign = os.path.join(work, locale, "księga")
            write(os.path.join(foreign, "site.wiz"), b"[title]\r\nname=x\r\n")
            shutil.copy(run_file, os.path.join(foreign, "site.exe"))
            for program, args in [
                (packtool, ["run", win(os.path.join(foreign, "site.wiz")), win(os.path.join(foreign, "out.exe"))]),
                (pagerequest, [win(os.path.join(foreign, "site.exe")), "index.asp"]),
                (headless, ["install", win(os.path.join(foreign, "Setup.exe")), "C:\\Łódź"]),
            ]:
                before = sorted(os.listdir(foreign))
                code, out, err = run([wine_run, program] + args, env, "pipe", work)
                name_ = os.path.basename(program)
                check(code == 2 and "has no letter for" in err and ("holds \"ę\"" in err or "holds \"Ł\"" in err),
                      "%s: %s refuses a path the code page cannot spell" % (locale, name_),
                      "exit %d %r %r" % (code, out, err))
                check(sorted(os.listdir(foreign)) == before, "%s: %s wrote nothing" % (locale, name_))

    # setup_headless: a Polish Setup and Uninstall under pl_PL.UTF-8, an English one under
    # C.UTF-8 into a folder typed with "ó".
    english_words = re.compile(r"Setup asks|Setup says|[Ii]nstalling into|I agree|icons as offered|\bNext\b|"
                               r"\bYes\b|\bInstall\b|Setup ended|removal|leaving")
    for locale, language in [("pl_PL.UTF-8", 1), ("C.UTF-8", 0)]:
        env = private.env(LC_ALL=locale)
        polish = language == 1
        code_page = "cp1250" if polish else "cp1252"
        for mode in ("terminal", "pipe", "file"):
            what = "setup_headless, %s, %s" % (locale, mode)
            title = ("Muzeum Łódź %s" if polish else "Museum %s") % mode
            site = os.path.join(work, "setup-" + locale + "-" + mode)
            write(os.path.join(site, "index.asp"), b"<% Response.Write 1 %>")
            project = os.path.join(site, "site.wiz")
            write(project, ("[title]\r\nname=%s\r\n[urls]\r\nhome=index.asp\r\n[files]\r\npath001=index.asp\r\n"
                            "target001=<PROGRAM DIR>\\\r\n[setup]\r\nlanguage=%d\r\n" % (title, language)).encode(code_page))
            package = os.path.join(site, "Setup.exe")
            subprocess.run([wine_run, packtool, "setup", win(project), win(package)], capture_output=True, timeout=300,
                           env=env)
            if polish:
                code, out, err = run([wine_run, headless, "install", win(package)], env, mode, work)
                folder = "C:\\Program Files\\%s\\" % title
                want = ["Instalacja w folderze " + folder, "Instalator zakończył się z kodem 0: instalacja ukończona"]
            else:
                folder = "C:\\Góra %s" % mode
                code, out, err = run([wine_run, headless, "install", win(package), folder], env, mode, work)
                want = ["Installing into " + folder, "Setup ended with exit code 0: the installation completed"]
            got = lines(out)
            check(code == 0 and all(line in got for line in want), "%s: %r" % (what, want), "%r %r" % (got, err))
            if polish:
                steps = [line for line in got if line.startswith("Instalacja %s: krok " % title)]
                check(len(steps) >= 4 and not any(english_words.search(line) for line in got),
                      "%s: Setup's steps, Polish through" % what, repr(got))
                code, out, err = run([wine_run, headless, "remove", title], env, mode, work)
                got = lines(out)
                check(code == 0 and "Deinstalacja zakończona." in got and "Deinstalacja ukończona" in got
                      and not any(english_words.search(line) for line in got),
                      "%s: the removal's report, Polish through" % what, "%r %r" % (got, err))

    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
