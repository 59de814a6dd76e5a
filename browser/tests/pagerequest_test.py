#!/usr/bin/env python3
"""pagerequest on a run file built by packtool: what a page set reaches the output (its content
type, a redirect, an attachment, the posted fields), a changed guarded page gives the engine's
message and no page, what is not the site's (a missing page, a path out of the site, a foreign
url, a damaged run file) is refused without waiting for anybody, a page ended by a script error
is said to be one, each with an exit code of its own; several requests share one Session, and
a Polish field goes in and comes out whole in the terminal's encoding.

usage: pagerequest_test.py <wine-run> <pagerequest.exe> <packtool.exe> <Fennoway2.dll> <work folder>
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "builder", "tests"))
from private_prefix import PrivatePrefix  # noqa: E402

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def win(path):
    # Through the project's prefix: a bare winepath would make and use wine's own prefix in the
    # home folder.
    return subprocess.run([sys.argv[1], "winepath", "-w", path], capture_output=True, text=True).stdout.strip()


def main():
    wine_run, pagerequest, packtool, engine, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    site = os.path.join(work, "site")
    title = "QmRequest %d" % os.getpid()
    write(os.path.join(site, "a.asp"),
          b'<% Response.Write "a:" & Request.Form("x") & ":" & Request.QueryString("q") %>')
    write(os.path.join(site, "go.asp"), b'<% Response.Redirect "a.asp?q=moved" %>')
    write(os.path.join(site, "plain.asp"), b'<% Response.ContentType = "text/plain" %>plain')
    write(os.path.join(site, "guarded.asp"), b"<% Response.Write \"as built\" %>")
    # A Session counter and a form's name: several requests in one engine share its Session.
    write(os.path.join(site, "count.asp"),
          b'<% Session("n") = Session("n") + 1 : Response.Write "count " & Session("n") %>')
    write(os.path.join(site, "name.asp"), b'<% Response.Write "name " & Request.Form("name") %>')
    # Pages that end with a script error: at run time, and at compile time.
    write(os.path.join(site, "divide.asp"), b"<% x = 1 / 0 %>after")
    write(os.path.join(site, "unclosed.asp"), b'<% If 1 = 1 Then\r\nResponse.Write "x"\r\n%>')
    # A page that runs past the time-out it sets itself: ended, and delivered with the report.
    write(os.path.join(site, "slow.asp"),
          b'<% Server.ScriptTimeout = 1 : Response.Write "begun" : Do : x = Request.QueryString("q") : Loop %>')
    write(os.path.join(site, "attach.asp"),
          b'<% Response.AddHeader "Content-Disposition", "attachment; filename=report.txt" %>report')
    write(os.path.join(work, "secret.txt"), b"outside the site")
    project = os.path.join(site, "request.wiz")
    write(project, ("[title]\r\nname=%s\r\n[server]\r\ndefaultpage1=a.asp\r\ntimeout=30\r\ncache=0\r\n"
                    "[urls]\r\nhome=a.asp\r\n[files]\r\npath001=guarded.asp\r\ntarget001=<PROGRAM DIR>\\\r\n"
                    "crc001=1\r\n" % title).encode("latin-1"))
    run_file = os.path.join(site, "request.exe")
    subprocess.run([wine_run, packtool, "run", win(project), win(run_file)], capture_output=True, timeout=300)
    if not os.path.exists(run_file):
        check(False, "packtool built the run file")
        return 1
    subprocess.run([wine_run, "regsvr32", "/s", win(engine)], capture_output=True, timeout=120)
    # Changed after the build: the CRC list guards it.
    write(os.path.join(site, "guarded.asp"), b"<% Response.Write \"changed\" %>")
    damaged = os.path.join(site, "damaged.exe")
    with open(run_file, "rb") as f:
        image = f.read()
    write(damaged, image[:-30])
    one_entry = os.path.join(site, "one.exe")
    with zipfile.ZipFile(one_entry, "w") as z:
        z.writestr("ini.ini", "[Settings]\r\n")

    def photograph():
        files = {}
        for folder, _, names in os.walk(work):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    files[os.path.join(folder, name)] = f.read()
        return files

    before = photograph()

    # The runs under a locale of their own take a copy of the prefix (made after the engine was
    # registered): a program started under another locale rewrites the prefix's locale values
    # under the other tests' feet.
    private = PrivatePrefix(wine_run)

    def request(*args, program=run_file, locale=None):
        env = private.env(LC_ALL=locale) if locale else dict(os.environ)
        r = subprocess.run([wine_run, pagerequest, win(program)] + list(args), capture_output=True, timeout=300,
                           env=env)
        decode = "utf-8" if locale else "latin-1"
        return r.returncode, r.stdout.decode(decode, "replace").replace("\r", ""), r.stderr.decode(decode, "replace")

    # (what, arguments, exit code, lines the output must hold, text it must not hold)
    # (what, arguments, exit code, lines the output must hold, a line it must not hold)
    cases = [
        ("GET with a query", ["a.asp?q=1"], 0, [r"^GET http://home/a\.asp\?q=1$", r"^Status: 0x00000000 ", r"^a::1$"],
         r"^Content-Type: "),
        ("POST with fields", ["a.asp", "x=1 & 2"], 0,
         [r"^POST http://home/a\.asp x=1\+%26\+2$", r"^a:1 & 2:$"], None),
        ("a content type the page set", ["http://home/plain.asp"], 0, [r"^Content-Type: text/plain$", r"^plain$"],
         None),
        ("a redirect, named once", ["go.asp"], 0, [r"^Location: http://home/a\.asp\?q=moved\n[^L]", r"^a::moved$"],
         r"^Content-Type: "),
        ("a guarded page changed after the build", ["guarded.asp"], 6,
         [r"^Status: 0x800C0002 ", r"^Message box: Security error\. Source file content has been changed\.$"],
         r"^changed$"),
        ("a missing page", ["missing.asp"], 4, [r"^Status: 0x800C0002 "], None),
        ("a path out of the site", ["../secret.txt"], 4, [r"^Status: 0x800C0002 "], r"outside the site"),
        ("an escaped path out of the site", ["http://home/%2e%2e%2fsecret.txt"], 4, [r"^Status: 0x800C0002 "],
         r"outside the site"),
        ("a division by zero", ["divide.asp"], 3,
         [r"^Status: 0x00000000 \(S_OK, delivered, ended by a script error 0x[0-9A-F]{8}\)$", r"'800A000B'|'80020012'"],
         r"after"),
        ("an If without End If", ["unclosed.asp"], 3,
         [r"^Status: 0x00000000 \(S_OK, delivered, ended by a script error 0x[0-9A-F]{8}\)$",
          r"/unclosed\.asp, line \d"], None),
        ("a page past its time-out", ["slow.asp"], 7,
         [r"^Status: 0x00000000 \(S_OK, delivered, ended by its time-out\)$", r"^begun.*'ASP 0113'"], None),
        ("an attachment", ["attach.asp"], 0,
         [r"^Content-Disposition: attachment; filename=report\.txt\n\nreport$"], None),
    ]
    # The sentence on stderr that says why, for each exit code but 0.
    sentences = {3: "ended with a script error", 4: "no such page in the site", 6: "does not match the run file's CRC list",
                 7: "http://home/slow.asp: the page was ended by its time-out"}
    for what, args, code, lines, absent in cases:
        got, out, err = request(*args)
        check(got == code, "%s: exit %d (want %d) %s" % (what, got, code, err.strip()))
        if code in sentences:
            check(err.startswith("pagerequest: ") and sentences[code] in err, "%s: the sentence in %r" % (what, err))
        for line in lines:
            check(re.search(line, out, re.M) is not None, "%s: %s in\n%s" % (what, line, out))
        if absent:
            check(re.search(absent, out, re.M) is None, "%s: no %s in\n%s" % (what, absent, out))

    # Refused before anything is requested: one line on stderr and nothing on stdout.
    for what, args, program, code, messages in [
        ("a foreign url", ["http://example.com/"], run_file, 2, ["is no url of the site"]),
        ("a damaged run file", ["a.asp"], damaged, 5, ["not a run file: ", "cannot be read as a run file"]),
        ("an archive of one entry", ["a.asp"], one_entry, 5,
         ["not a run file: ", "holds no settings text and CRC list"]),
    ]:
        got, out, err = request(*args, program=program)
        check(got == code and out == "" and err.startswith("pagerequest: ") and all(m in err for m in messages),
              "%s: exit %d, %r, %r" % (what, got, out, err))

    # Three requests in one run share the engine's Session: the counter counts on between the
    # first and the third. A Polish name reaches the page and comes back in the terminal's
    # encoding under both locales: whole where the code page has its letters (Polish), and
    # where it lacks one, as a browser sends it (&#321;).
    polish = "\u0141ucja \u017b\u00f3\u0142\u0107"
    # The copy may have been taken before the prefix's registry reached its files: the engine is
    # registered in it again.
    subprocess.run([wine_run, "regsvr32", "/s", win(engine)], capture_output=True, timeout=120, env=private.env())
    for locale, name in [("pl_PL.UTF-8", polish),
                         ("C.UTF-8", "&#321;ucja &#379;\u00f3&#322;&#263;")]:
        got, out, err = request("count.asp", "--", "name.asp", "name=" + polish, "--", "count.asp", locale=locale)
        answers = re.findall(r"^(?:count \d+|name .*)$", out, re.M)
        check(got == 0 and answers == ["count 1", "name " + name, "count 2"],
              "%s: three requests, one Session: exit %d, %r in\n%s%s" % (locale, got, answers, out, err))
        check(len(re.findall(r"^Status: 0x00000000 ", out, re.M)) == 3, "%s: each answer printed" % locale)

    # A command line it cannot use: the argument it cannot use is named, nothing is requested.
    for what, args, named in [
        ("an option it does not know", ["a.asp", "--sitee", "x"], "no option --sitee"),
        ("a word after a url that is no field", ["a.asp", "x=1", "junk"], '"junk" after the url a.asp is no field'),
        ("--site without a folder", ["a.asp", "--site"], "--site names no folder"),
        ("no url", [], "no url given after the run file"),
        ("nothing after the last --", ["a.asp", "--"], 'no url after the last "--"'),
        ("two -- in a row", ["a.asp", "--", "--", "count.asp"], '"--" follows "--"'),
    ]:
        got, out, err = request(*args)
        check(got == 2 and out == "" and err.startswith("pagerequest: " + named) and "usage: pagerequest" in err,
              "%s: exit %d, %r, %r" % (what, got, out, err))

    # --help says what it does and needs, names every exit code, and does nothing else.
    r = subprocess.run([wine_run, pagerequest, "--help"], capture_output=True, timeout=120)
    text = r.stdout.decode("latin-1")
    check(r.returncode == 0 and r.stderr == b"" and all(re.search(r"^  %d  \S" % code, text, re.M) for code in range(8))
          and "It needs a run file" in text, "--help lists the exit codes 0 to 7:\n" + text)

    check(photograph() == before, "the run files, the site and the file outside it are as they were")
    subprocess.run([wine_run, "reg", "delete", "HKLM\\SOFTWARE\\Dovrane\\" + title, "/f"], capture_output=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
