// Help context ids the program asks the help viewer for.  The Help button of
// the main dialog (template 102) asks for 0x20000 + 102.
#define HIDD_ZELVANE_PHOTO_DIALOG 0x20066
