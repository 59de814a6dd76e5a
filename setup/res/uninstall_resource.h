/*
 * Resource ids shared by Uninstall's resource script and its code: dialog templates, the icon,
 * button bitmaps, control ids and string ids.
 */
#pragma once
// Templates in pairs: the first for 120 dpi and more, the second below.
#define IDD_UNINSTALL_LARGE 102
#define IDD_UNINSTALL_SMALL 103
#define IDD_INFO_LARGE 104
#define IDD_INFO_SMALL 105
#define IDD_CONFIRM_LARGE 106
#define IDD_CONFIRM_SMALL 107
#define IDD_MESSAGE_LARGE 125
#define IDD_MESSAGE_SMALL 126
#define IDI_UNINSTALL 131
// Each button bitmap id is followed by its pressed image's id, one higher.
#define IDB_CLOSE 136
#define IDB_CLOSE_PRESSED 137
#define IDB_YES 138
#define IDB_YES_PRESSED 139
#define IDB_NO 140
#define IDB_NO_PRESSED 141
#define IDB_OK 142
#define IDB_OK_PRESSED 143
#define IDC_CONSOLE_FRAME 1000
#define IDC_TEXT 1002
#define IDC_TEXT_ICON 1003
#define IDC_CONSOLE 2001
#define IDS_INFO 20
#define IDS_ALREADY_RUNNING 21
#define IDS_CAPTION 22
