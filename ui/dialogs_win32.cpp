// The dialogs on Windows: the procedures only move values between the controls and the
// choices of config_choices.h; the templates and tooltip texts are in vintrels.rc.
#if defined(_WIN32)

#include "ui/dialogs.h"

#include <commctrl.h>
#include <shellapi.h>

#include "platform/module_handle.h"
#include "settings/config_choices.h"
#include "ui/resource.h"

// The About box's two addresses are build options (VINTRELS_HOMEPAGE_URL,
// VINTRELS_AUTHOR_EMAIL); these stand in when a build does not set them.
#ifndef VINTRELS_HOMEPAGE_URL
#define VINTRELS_HOMEPAGE_URL "https://vintrels.example.org/"
#endif
#ifndef VINTRELS_AUTHOR_EMAIL
#define VINTRELS_AUTHOR_EMAIL "vintrels@example.org"
#endif

namespace vintrels {

int nextTooltipId = 0;

namespace {

// Tooltip texts run to about 540 characters; the buffer leaves room to spare.
constexpr int kTooltipTextCapacity = 2000;
constexpr int kTooltipMaxWidth = 350;  // pixels: the long texts wrap instead of spanning
constexpr int kTooltipInitialDelay = 10;
constexpr int kTooltipShowTime = 30000;  // long enough to read the longest text

void OpenLink(const char* address) {
  // The result is ignored: with no browser or mail program nothing happens.
  ShellExecuteA(nullptr, nullptr, address, nullptr, nullptr, SW_SHOW);
}

void FillMethodList(HWND dialog, int controlId, std::span<const MethodChoice> choices,
                    int selection) {
  for (const MethodChoice& choice : choices) {
    SendDlgItemMessageA(dialog, controlId, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(choice.text));
  }
  if (selection != kNoSelection) {
    SendDlgItemMessageA(dialog, controlId, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  }
}

void FillFieldThreshold(HWND dialog, const char* text) {
  SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, CB_LIMITTEXT, kFieldThresholdTextLimit,
                      0);
  for (const ThresholdPreset& preset : fieldThresholdPresets) {
    SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(preset.text));
  }
  if (!IsFieldThresholdPreset(text)) {
    SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text));
  }
  // -1: search the whole list.
  const LRESULT found = SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, CB_FINDSTRINGEXACT,
                                            static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(text));
  SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, CB_SETCURSEL,
                      static_cast<WPARAM>(found), 0);
}

void InitConfigureDialog(HWND dialog) {
  const ConfigureChoices choices = LoadConfigureChoices();
  FillMethodList(dialog, CONTROL_YUY2_METHOD, yuy2MethodChoices, choices.yuy2Selection);
  FillMethodList(dialog, CONTROL_RGB_METHOD, rgbMethodChoices, choices.rgbSelection);
  FillFieldThreshold(dialog, choices.fieldThresholdText);
  for (const CheckBoxSetting& box : checkBoxSettings) {
    CheckDlgButton(dialog, box.controlId, choices.*box.checked ? BST_CHECKED : BST_UNCHECKED);
  }

  const HWND tip = CreateTooltipWindow(dialog);
  for (const TooltipEntry* entry = tooltipTable; entry->controlId != 0; ++entry) {
    AddTooltip(tip, GetDlgItem(dialog, entry->controlId), entry->stringId);
  }
  SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, kTooltipMaxWidth);
}

ConfigureChoices ReadConfigureDialog(HWND dialog) {
  ConfigureChoices choices{};
  // CB_GETCURSEL answers CB_ERR (-1) for an empty selection, which is kNoSelection.
  choices.yuy2Selection =
      static_cast<int>(SendDlgItemMessageA(dialog, CONTROL_YUY2_METHOD, CB_GETCURSEL, 0, 0));
  choices.rgbSelection =
      static_cast<int>(SendDlgItemMessageA(dialog, CONTROL_RGB_METHOD, CB_GETCURSEL, 0, 0));
  // The buffer size counts the terminator: at most kFieldThresholdReadLimit characters.
  SendDlgItemMessageA(dialog, CONTROL_FIELD_THRESHOLD, WM_GETTEXT, kFieldThresholdReadLimit + 1,
                      reinterpret_cast<LPARAM>(choices.fieldThresholdText));
  for (const CheckBoxSetting& box : checkBoxSettings) {
    choices.*box.checked = IsDlgButtonChecked(dialog, box.controlId) == BST_CHECKED;
  }
  return choices;
}

}  // namespace

LRESULT Configure(HWND owner) {
  DialogBoxParamA(moduleHandle, MAKEINTRESOURCEA(IDD_CONFIGURE), owner, ConfigureDialogProc, 0);
  return ICERR_OK;
}

LRESULT About(HWND owner) {
  DialogBoxParamA(moduleHandle, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutDialogProc, 0);
  return ICERR_OK;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message != WM_COMMAND) {
    return FALSE;
  }
  switch (LOWORD(wParam)) {
    case IDOK:
    case IDCANCEL:  // Esc and the close box end the About box like OK
      EndDialog(dialog, 0);
      break;
    case CONTROL_HOME_PAGE:
      OpenLink(VINTRELS_HOMEPAGE_URL);
      break;
    case CONTROL_EMAIL_AUTHOR:
      OpenLink("mailto:" VINTRELS_AUTHOR_EMAIL);
      break;
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitConfigureDialog(dialog);
    return FALSE;
  }
  if (message != WM_COMMAND) {
    return FALSE;
  }
  switch (LOWORD(wParam)) {
    case IDOK:
      SaveConfigureChoices(ReadConfigureDialog(dialog));
      EndDialog(dialog, 0);
      return FALSE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return FALSE;
    default:
      // The link buttons, and the notifications of the lists and boxes.
      return AboutDialogProc(dialog, message, wParam, lParam);
  }
}

HWND CreateTooltipWindow(HWND dialog) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  const HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                   WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                   instance, nullptr);
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageA(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(kTooltipInitialDelay, 0));
  SendMessageA(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kTooltipShowTime, 0));
  return tip;
}

int AddTooltip(HWND tip, HWND control, int stringId) {
  if (control == nullptr) {
    return -1;
  }
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(control, GWLP_HINSTANCE));
  char text[kTooltipTextCapacity];
  if (LoadStringA(instance, static_cast<UINT>(stringId), text, kTooltipTextCapacity) <= 0) {
    return -1;
  }
  TOOLINFOA tool{};
  // The size of the record without the fields that later common-controls versions added
  // (44 bytes in a 32-bit process), which every version accepts.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = control;
  tool.uId = static_cast<UINT_PTR>(nextTooltipId);
  GetClientRect(control, &tool.rect);
  tool.hinst = instance;
  tool.lpszText = text;  // the control keeps its own copy
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  return nextTooltipId++;
}

}  // namespace vintrels

#endif
