// Numbers of the program's own resources, shared by haulmark.rc and the code.
// The per-copy configuration owns string ids 0-495 and the type-6 blocks:
// nothing of ours goes there.
#pragma once

#define HM_DIALOG_MAIN 102
#define HM_MENU_STATE 132
#define HM_BITMAP_BANNER 5
#define HM_ICON_PROGRAM 1
#define HM_MANIFEST_PROCESS 1

#define HM_STRING_CAPTION 500
#define HM_STRING_FIRST 500
#define HM_STRING_LAST 534
