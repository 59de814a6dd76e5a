"""A private copy of the test prefix for programs run under another locale.

A wine program started under a locale other than its prefix's last one rewrites the user's
locale values there (HKCU\\Control Panel\\International, the decimal sign among them), under the
feet of the other tests that use the prefix at that moment: an engine page test once wrote 22,5
for 22.5 while a Polish packtool started. So the Polish runs of a test take a copy of the
prefix, made at their first and removed at the test's end.
"""
import atexit
import os
import shutil
import subprocess
import tempfile


class PrivatePrefix:
    def __init__(self, wine_run):
        self._wine_run = wine_run
        self._copy = None
        atexit.register(self.remove)  # also when the test ends early

    def env(self, **extra):
        """The environment for a program run through wine-run in the copy."""
        if self._copy is None:
            template = subprocess.run(["bash", "-c", '. "$1/env.sh"; echo "$WINEPREFIX"', "-",
                                       os.path.dirname(self._wine_run)],
                                      capture_output=True, text=True).stdout.strip()
            copy = os.path.join(tempfile.mkdtemp(prefix="qm-private-prefix."), "prefix")
            os.makedirs(copy)
            # Files that come and go in the template while it is copied are not needed.
            subprocess.run(["cp", "-a", template + "/.", copy + "/"], capture_output=True)
            if not os.path.exists(os.path.join(copy, "user.reg")):
                raise SystemExit("the copy of the prefix %s lacks user.reg" % template)
            self._copy = copy
        return dict(os.environ, WINEPREFIX_OVERRIDE=self._copy, **extra)

    def remove(self):
        if self._copy is None:
            return
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self._copy), capture_output=True)
        shutil.rmtree(os.path.dirname(self._copy), ignore_errors=True)
        self._copy = None
