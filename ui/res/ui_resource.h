// Resource ids of the shared dialogs: template pairs (even id for 120 dpi and more, the next
// odd id below), their controls, and the button bitmaps (normal, pressed).
#pragma once

#define IDD_MESSAGE_LARGE 140
#define IDD_MESSAGE_SMALL 141
#define IDD_QUESTION_LARGE 142
#define IDD_QUESTION_SMALL 143
#define IDD_INPUT_LARGE 144
#define IDD_INPUT_SMALL 145

#define IDC_MESSAGE_ICON 1050
#define IDC_INPUT_EDIT 1095
#define IDC_MESSAGE_TEXT 1115
#define IDC_QUESTION_ICON 1116

#define IDB_OK 350
#define IDB_OK_PRESSED 351
#define IDB_CANCEL 354
#define IDB_CANCEL_PRESSED 355
#define IDB_NO_PRESSED 356
#define IDB_NO 357
#define IDB_YES 358
#define IDB_YES_PRESSED 359
