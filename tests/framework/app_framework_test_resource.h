// Resource ids of the application-framework tests.
#pragma once

#define IDD_TEST_DIALOG 200
#define IDS_TEST_STRING 201
#define IDS_EMPTY_STRING 202

#define IDC_T_TEXT 300
#define IDC_T_CHECK 301
#define IDC_T_BUTTON 302
#define IDC_T_PREVIEW 303

#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
