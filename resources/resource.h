// Resource ids shared by Zelvane_Photo.rc and the program.
#pragma once

// Dialog templates, strings and the icon.
#define IDD_ABOUTBOX                100
#define IDS_ABOUTBOX                101
#define IDD_ZELVANE_PHOTO_DIALOG    102
#define IDR_MAINFRAME               128

// Controls of the main dialog.
#define IDC_OPEN_PICTURE            1000
#define IDC_PREVIEW                 1001
#define IDC_SIZE_LABEL              1002
#define IDC_SAVE_PICTURE            1003
#define IDC_STRETCH                 1004
#define IDC_TWO_BYTES               1005

// The help button's command.
#ifndef ID_HELP
#define ID_HELP                     0xE146
#endif

// The About item of the system menu. System-menu commands of a program's own
// must stay below 0xF000 and keep their low four bits clear.
#define IDM_ABOUTBOX                0x0010
