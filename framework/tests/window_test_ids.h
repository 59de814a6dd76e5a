/*
 * Numeric resource ids for the window tests: dialog templates, their controls and one bitmap.
 */
#pragma once
#define IDD_FORM 100
#define IDD_PAGE1 101
#define IDD_PAGE2 102
#define IDC_NAME 1001
#define IDC_NUMBER 1002
#define IDC_FLAG 1003
#define IDC_RADIO_A 1004
#define IDC_RADIO_B 1005
#define IDC_RADIO_C 1006
#define IDC_ACT 1007
#define IDC_PICTURE 1008
#define IDB_SQUARE 300
