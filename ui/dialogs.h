// The configuration and About dialogs. Both run modally on the caller's thread and answer
// ICERR_OK whatever the user did; the configuration dialog only writes the settings file.
#pragma once

#include "platform/vfw_records.h"

namespace vintrels {

LRESULT Configure(HWND owner);
LRESULT About(HWND owner);

#if defined(_WIN32)

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A tooltip control owned by the dialog; it goes when the dialog goes.
HWND CreateTooltipWindow(HWND dialog);

// Gives `control` the tooltip text of string `stringId` from the control's module. Returns
// the tool id used, or -1 when the string could not be loaded (the control then gets none).
int AddTooltip(HWND tip, HWND control, int stringId);

// Tool ids handed out so far in this process; never reset.
extern int nextTooltipId;

#endif

}  // namespace vintrels
