#!/usr/bin/env python3
"""Writes setup_dialogs.rci and uninstall_dialogs.rci: every Setup step and dialog, and
Uninstall's dialogs and progress window, as a pair of templates, the small one laid out for
96 dpi and the large one for 120 dpi (the same pixels: dialog units are larger there). The
.rci files are committed; run this again only to change a layout."""
import os

X, Y = 0.86, 0.82  # dialog units at 120 dpi against 96 dpi

def scale(v, f):
    return int(round(v * f))

STEP = dict(w=360, h=214, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX")
BTN = 'CONTROL "{t}", {id}, "Button", BS_OWNERDRAW | WS_TABSTOP, {x}, {y}, 50, 14'

def step_buttons(*extra):
    rows = ['CONTROL "", -1, "Static", SS_ETCHEDHORZ, 0, 186, 360, 1',
            'CONTROL IDB_SIDE, IDC_SIDE_PICTURE, "Static", SS_BITMAP, 0, 0, 100, 186']
    rows += list(extra)
    return rows

dialogs = {
 "INTRO": (STEP, None, step_buttons(
    'LTEXT TEXT_WELCOME, IDC_WELCOME, 112, 12, 236, 120',
    BTN.format(t="English", id="IDC_ENGLISH", x=112, y=150),
    BTN.format(t="Polski", id="IDC_POLISH", x=168, y=150),
    BTN.format(t="Next", id="IDC_NEXT", x=236, y=194),
    BTN.format(t="Cancel", id="IDCANCEL", x=298, y=194))),
 "LICENCE": (STEP, None, step_buttons(
    'LTEXT TEXT_READ_LICENCE, -1, 112, 8, 236, 10',
    'EDITTEXT IDC_LICENCE_TEXT, 112, 20, 236, 128, ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL',
    'AUTORADIOBUTTON TEXT_AGREE, IDC_AGREE, 112, 156, 110, 10, WS_GROUP | WS_TABSTOP',
    'AUTORADIOBUTTON TEXT_DISAGREE, IDC_DISAGREE, 112, 168, 110, 10',
    BTN.format(t="Next", id="IDC_NEXT", x=236, y=194),
    BTN.format(t="Cancel", id="IDCANCEL", x=298, y=194))),
 "DESTINATION": (STEP, None, step_buttons(
    'LTEXT TEXT_DEST1, IDC_DEST_TEXT1, 112, 12, 236, 20',
    'LTEXT TEXT_DEST2, IDC_DEST_TEXT2, 112, 36, 236, 30',
    'GROUPBOX TEXT_FOLDER, -1, 112, 74, 236, 34',
    'EDITTEXT IDC_FOLDER, 120, 88, 164, 13, ES_AUTOHSCROLL',
    BTN.format(t="Browse", id="IDC_BROWSE", x=290, y=87),
    'LTEXT TEXT_AVAILABLE, -1, 112, 120, 110, 10',
    'RTEXT "", IDC_AVAILABLE, 226, 120, 80, 10',
    'LTEXT TEXT_REQUIRED, -1, 112, 134, 110, 10',
    'RTEXT "", IDC_REQUIRED, 226, 134, 80, 10',
    BTN.format(t="Back", id="IDC_BACK", x=180, y=194),
    BTN.format(t="Next", id="IDC_NEXT", x=236, y=194),
    BTN.format(t="Cancel", id="IDCANCEL", x=298, y=194))),
 "INSTALL": (STEP, None, step_buttons(
    'LTEXT "", IDC_CONSOLE, 112, 8, 236, 136, SS_SUNKEN',
    'CONTROL "", IDC_PROGRESS, "msctls_progress32", WS_BORDER, 112, 152, 236, 10',
    'LTEXT "", IDC_PERCENT, 112, 166, 120, 10',
    BTN.format(t="Back", id="IDC_BACK", x=180, y=194),
    BTN.format(t="Install", id="IDC_INSTALL", x=236, y=194),
    BTN.format(t="Next", id="IDC_NEXT", x=236, y=194),
    BTN.format(t="Cancel", id="IDCANCEL", x=298, y=194))),
 "ICONS": (STEP, None, step_buttons(
    'LTEXT TEXT_ICONS, -1, 112, 12, 236, 20',
    'AUTOCHECKBOX TEXT_DESKTOP, IDC_DESKTOP_ICON, 112, 40, 200, 10, WS_TABSTOP',
    'AUTOCHECKBOX TEXT_MENU, IDC_MENU_ICON, 112, 54, 200, 10, WS_TABSTOP',
    'LTEXT TEXT_CHOOSE_ICON, IDC_ICON_LABEL, 112, 74, 180, 10',
    'CONTROL "", IDC_ICON_LIST, "SysListView32", LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 112, 86, 180, 90',
    'ICON "", IDC_CHOSEN_ICON, 310, 86, 21, 20',
    BTN.format(t="Back", id="IDC_BACK", x=180, y=194),
    BTN.format(t="Finish", id="IDC_NEXT", x=236, y=194),
    BTN.format(t="Cancel", id="IDCANCEL", x=298, y=194))),
 "EXIT": (dict(w=250, h=124, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU"), "TEXT_EXIT_CAPTION", [
    'ICON IDI_PROGRAM, -1, 10, 10, 21, 20',
    'LTEXT TEXT_EXIT1, IDC_EXIT_TEXT1, 40, 10, 200, 30',
    'LTEXT TEXT_EXIT2, IDC_EXIT_TEXT2, 40, 44, 200, 20',
    'LTEXT TEXT_EXIT3, IDC_EXIT_TEXT3, 40, 68, 200, 28',
    BTN.format(t="Exit Setup", id="IDOK", x=66, y=104),
    BTN.format(t="Resume", id="IDCANCEL", x=134, y=104)]),
 "QUESTION": (dict(w=232, h=62, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION"), '"Setup"', [
    'ICON "", IDC_QUESTION_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_QUESTION_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="Yes", id="IDYES", x=62, y=38),
    BTN.format(t="No", id="IDNO", x=120, y=38)]),
 "RETRY": (dict(w=232, h=62, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION"), '"Setup"', [
    'ICON "", IDC_QUESTION_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_QUESTION_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="Yes", id="IDYES", x=33, y=38),
    BTN.format(t="No", id="IDNO", x=91, y=38),
    BTN.format(t="Abort", id="IDCANCEL", x=149, y=38)]),
 "OVERWRITE": (dict(w=324, h=62, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION"), "TEXT_OVERWRITE_CAPTION", [
    'ICON "", IDC_QUESTION_ICON, 10, 10, 21, 20',
    'LTEXT TEXT_OVERWRITE, IDC_QUESTION_TEXT, 40, 12, 274, 17, SS_NOPREFIX',
    BTN.format(t="Yes", id="IDYES", x=8, y=38),
    BTN.format(t="No", id="IDNO", x=64, y=38),
    BTN.format(t="Overwrite All", id="IDC_OVERWRITE_ALL", x=120, y=38).replace("50, 14", "67, 14"),
    BTN.format(t="Skip All", id="IDC_SKIP_ALL", x=193, y=38).replace("50, 14", "67, 14"),
    BTN.format(t="Abort", id="IDCANCEL", x=266, y=38)]),
 "MESSAGE": (dict(w=232, h=62, style="DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU"), '"Setup"', [
    'ICON "", IDC_QUESTION_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_QUESTION_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="OK", id="IDOK", x=91, y=38)]),
}

import re
# The place and size are the last four numbers of a line that a style or the line end
# follows (an id of -1 before them is not one of them).
NUM = re.compile(r"(?=(, )(-?\d+), (-?\d+), (-?\d+), (-?\d+)(,|$))")

def scaled(line):
    m = list(NUM.finditer(line))
    if not m:
        return line
    m = m[-1]
    x, y, w, h = (int(m.group(i)) for i in range(2, 6))
    vals = (scale(x, X), scale(y, Y), scale(w, X), scale(h, Y))
    end = m.end(6) if m.group(6) else len(line)
    return line[:m.start(1)] + "%s%d, %d, %d, %d%s" % (m.group(1), *vals, m.group(6)) + line[end:]

# Uninstall's: its progress window (the console takes the place of the frame), the
# information dialog, the confirmation and its message.
MSG_STYLE = "DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU"
uninstall_dialogs = {
 "UNINSTALL": (dict(w=380, h=230, style=MSG_STYLE + " | WS_MINIMIZEBOX"), "TEXT_CAPTION", [
    'GROUPBOX "", IDC_CONSOLE_FRAME, 7, 7, 366, 192',
    BTN.format(t="Close", id="IDCANCEL", x=323, y=207)]),
 "INFO": (dict(w=232, h=62, style=MSG_STYLE), "TEXT_CAPTION", [
    'ICON "", IDC_TEXT_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="OK", id="IDOK", x=91, y=38)]),
 "CONFIRM": (dict(w=232, h=62, style=MSG_STYLE), "TEXT_CAPTION", [
    'ICON "", IDC_TEXT_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="Yes", id="IDYES", x=62, y=38),
    BTN.format(t="No", id="IDNO", x=120, y=38)]),
 "MESSAGE": (dict(w=232, h=62, style=MSG_STYLE), "TEXT_CAPTION", [
    'ICON "", IDC_TEXT_ICON, 10, 10, 21, 20',
    'LTEXT "", IDC_TEXT, 40, 12, 182, 17, SS_NOPREFIX',
    BTN.format(t="OK", id="IDOK", x=91, y=38)]),
}

def write(path, what, dialogs):
    out = ["// Generated by make-dialogs.py: %s templates, included once per" % what,
           "// language with the TEXT_* texts defined.", ""]
    for name, (d, caption, rows) in dialogs.items():
        for size in ("SMALL", "LARGE"):
            f = (1, 1) if size == "SMALL" else (X, Y)
            w, h = scale(d["w"], f[0]), scale(d["h"], f[1])
            out.append("IDD_%s_%s DIALOGEX 0, 0, %d, %d" % (name, size, w, h))
            out.append("STYLE " + d["style"])
            out.append("CAPTION " + (caption or '"Setup"'))
            out.append('FONT 8, "MS Shell Dlg", 0, 0, 0x1')
            out.append("BEGIN")
            for r in rows:
                out.append("    " + (r if size == "SMALL" else scaled(r)))
            out.append("END")
            out.append("")
    open(os.path.join(os.path.dirname(os.path.abspath(__file__)), path), "w").write("\n".join(out))

write("setup_dialogs.rci", "Setup's step and dialog", dialogs)
write("uninstall_dialogs.rci", "Uninstall's dialog", uninstall_dialogs)
