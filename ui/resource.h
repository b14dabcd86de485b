// Resource ids shared by the resource script and the dialog code. Plain macros: the resource
// compiler reads this file too.
#pragma once

#define IDD_ABOUT 101
#define IDD_CONFIGURE 102

#define IDC_HOMEPAGE 1000
#define IDC_EMAIL 1001
#define IDC_YUY2_METHOD 1002
#define IDC_RGB_METHOD 1003
#define IDC_RGB_OUTPUT 1004
#define IDC_SWAP_FIELDS 1005
#define IDC_LOG 1006
#define IDC_ENABLE_RGBA 1007
#define IDC_FIELD_THRESHOLD 1008
#define IDC_FIELD_THRESHOLD_LABEL 1013
#define IDC_FULL_SIZE_BUFFER 1014

// String table: the tooltip texts.
#define IDS_TIP_YUY2_METHOD 1
#define IDS_TIP_RGB_METHOD 2
#define IDS_TIP_FIELD_THRESHOLD 3
#define IDS_TIP_RGB_OUTPUT 4
#define IDS_TIP_ENABLE_RGBA 5
#define IDS_TIP_SWAP_FIELDS 6
#define IDS_TIP_LOG 7
#define IDS_TIP_FULL_SIZE_BUFFER 8
