// The configuration and About dialogs as a user meets them: opened through ICConfigure and
// ICAbout, inspected and operated from a second thread while the codec runs them modally,
// with the settings file checked afterwards. Also the DLL's resources (version, strings).
//
// dialog_test.exe [screenshot folder]: with a folder, both dialogs are saved there as
// configure.bmp and about.bmp.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "codec_util.h"
#include "expected_texts.h"

using namespace wine_tests;

namespace {

// Filled in by main before any dialog or thread is started, so the session threads can read it
// without a lock. While it is empty, Screenshot does nothing.
std::string screenshotFolder;

// ---- Finding and reading windows ---------------------------------------------------------

HWND WaitForDialog(const char* caption) {
  // 200 rounds of 50 ms make about ten seconds. After that the caller gets null, which
  // SessionThread records as a dialog that never appeared.
  for (int i = 0; i < 200; ++i) {
    const HWND dialog = FindWindowA("#32770", caption);
    // A dialog window exists before its WM_INITDIALOG handling has finished. Asking for visibility
    // as well keeps the work from reading controls that are not filled yet.
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      Sleep(300);  // let it paint
      return dialog;
    }
    Sleep(50);
  }
  return nullptr;
}

// Reads controls as well as top-level windows, because the dialog belongs to this same process.
// Text beyond 511 characters is cut off.
std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string ListText(HWND combo, int index) {
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) {
    return "<none>";
  }
  // CB_GETLBTEXT also writes the terminating zero, which the reported length leaves out. Hence one
  // character more here, cut off again by the resize below.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::vector<std::string> ListTexts(HWND combo) {
  std::vector<std::string> texts;
  // On failure the count is CB_ERR, which is negative, so the loop does not run and the result is
  // an empty list.
  const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    texts.push_back(ListText(combo, i));
  }
  return texts;
}

// Gives the selected list entry, not the text in the edit field. In an editable combo box the two
// differ as soon as someone types a text that is not selected in the list.
std::string SelectedText(HWND combo) {
  const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? "<none>" : ListText(combo, static_cast<int>(index));
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Saves the dialog as it is on the screen, frame and caption included, as a 24-bit BMP.
void Screenshot(HWND dialog, const char* name) {
  if (screenshotFolder.empty()) {
    return;
  }
  // The pixels are copied from the screen below, so everything has to be painted first, the frame
  // and the child controls included.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Sleep(300);
  RECT r;
  GetWindowRect(dialog, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // The image size in this header later determines both the file size and the number of pixel
  // bytes written.
  info.bmiHeader = RawHeader(Raw::Rgb24, w, h);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // The source is the screen's device context at the window's screen position. That brings in the
  // caption and frame, but also anything that happens to lie over the dialog.
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GDI may still hold the copy in its batch. It has to be carried out before the bitmap's memory
  // is read directly through bits.
  GdiFlush();
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // 14 bytes of file header and 40 of bitmap header put the pixels at offset 54. A 24-bit image
  // has no palette in between.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
  const std::string path = screenshotFolder + "\\" + name;
  const HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(out, &file, sizeof file, &written, nullptr);
  WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
  WriteFile(out, bits, info.bmiHeader.biSizeImage, &written, nullptr);
  CloseHandle(out);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first. The bits belong to the bitmap, which is why the file is written before this point.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::printf("  screenshot %s\n", path.c_str());
}

// ---- Running a dialog while a second thread works on it ----------------------------------

struct Session {
  // Has to be the whole window title, since FindWindowA does not match parts of it.
  const char* caption;
  std::function<void(HWND)> work;  // inspects and finally closes the dialog
  // Written by the session thread and read by RunDialog only after it has waited for that thread.
  bool found = false;
};

// Runs beside the modal call: finds the dialog, lets the work operate it and makes sure it goes
// away. Without a closed dialog the call in RunDialog would not return and the whole test would
// hang.
DWORD WINAPI SessionThread(LPVOID parameter) {
  auto* session = static_cast<Session*>(parameter);
  const HWND dialog = WaitForDialog(session->caption);
  session->found = dialog != nullptr;
  if (dialog == nullptr) {
    return 0;
  }
  session->work(dialog);
  // Whatever the work did, the dialog must be gone soon; if not, end it so the test goes on.
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) {
    Sleep(50);
  }
  if (IsWindow(dialog)) {
    CHECK(false, "the dialog is still open");
    // Both commands are posted, since which of the two ends the dialog depends on its handler.
    // Posting keeps this thread from blocking if the dialog's thread is busy.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return 0;
}

enum class Opener { Configure, About, DriverConfigure };

// Opens the dialog the way a host does and runs `work` on it from another thread.
void RunDialog(Opener opener, const char* caption, std::function<void(HWND)> work,
               HWND owner = nullptr) {
  // Lives on this stack frame while the other thread holds a pointer to it, so each path that
  // starts the thread must wait for it before returning.
  Session session{caption, std::move(work)};
  // Differs from both ICERR_OK and DRVCNF_OK, so an answer that was never set cannot pass for
  // success.
  LRESULT answer = -99;
  LRESULT expected = ICERR_OK;
  HANDLE thread = nullptr;
  if (opener == Opener::DriverConfigure) {
    // The driver interface's own configuration message, through a plain open.
    const HDRVR driver = OpenDriver(L"vidc.QVNT", L"Drivers32", 0);
    if (!CHECK(driver != nullptr, "open the driver")) {
      return;
    }
    // The thread has to start before the message is sent: the dialog is modal, and the call
    // returns only after somebody has closed it.
    thread = CreateThread(nullptr, 0, SessionThread, &session, 0, nullptr);
    answer = SendDriverMessage(driver, DRV_CONFIGURE, reinterpret_cast<LPARAM>(owner), 0);
    expected = DRVCNF_OK;
    // The session must be over before the driver is closed, because its work may still be looking
    // at the dialog or at the DLL's resources.
    WaitForSingleObject(thread, INFINITE);
    CloseDriver(driver, 0, 0);
  } else {
    const HIC hic = OpenCodec(ICMODE_COMPRESS);
    if (!CHECK(hic != nullptr, "open the codec")) {
      return;
    }
    thread = CreateThread(nullptr, 0, SessionThread, &session, 0, nullptr);
    // Either call blocks until the session thread has closed the dialog. The codec stays open
    // meanwhile, which keeps the DLL loaded for the resource checks made inside the work.
    answer = opener == Opener::Configure ? ICConfigure(hic, owner) : ICAbout(hic, owner);
    WaitForSingleObject(thread, INFINITE);
    ICClose(hic);
  }
  CloseHandle(thread);
  CHECK(session.found, "the dialog \"%s\" appeared", caption);
  CHECK_EQ(answer, expected, "the dialog's answer");
}

// Posts the click instead of sending it, so the caller does not wait for the button's effect. Code
// after a Click may therefore run before the dialog has handled it, and after OK or Cancel the
// window may vanish at any moment.
void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// ---- Template checks ---------------------------------------------------------------------

struct ControlSpec {
  int id;  // -1: found by position in the template
  const char* className;
  // Null means there is no fixed text to compare: combo boxes, and the credit line of the About
  // box, which CheckTemplateResource checks by its pattern instead.
  const char* text;
  RECT units;  // left, top, width, height in dialog units
  // Without WS_CHILD and WS_VISIBLE, which every control has and which the checks add themselves.
  DWORD styles;
};

const char kConfigureCaption[] = "VintrelS configuration dialog";
const char kAboutCaption[] = "VintrelS v2.1.1";

// The order matters: both checks pair entry i with the i-th control. A label stands directly
// before its combo box where its access key should lead, as the key of a static text moves the
// focus to the next control.
const ControlSpec kConfigureControls[] = {
    {-1, "Static", "&YUY2 compression method:", {7, 8, 88, 8}, SS_LEFT | WS_GROUP},
    {-1, "Static", "&RGB compression method:", {127, 8, 85, 8}, SS_LEFT | WS_GROUP},
    {1002, "ComboBox", nullptr, {7, 19, 111, 80}, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {1003, "ComboBox", nullptr, {127, 19, 111, 80}, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {1013, "Static", "&Field Threshold:", {7, 42, 52, 10}, SS_LEFT | WS_GROUP},
    {1008, "ComboBox", nullptr, {61, 40, 42, 57}, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
    {1004, "Button", "&Always suggest RGB format for output", {7, 59, 143, 10},
     BS_AUTOCHECKBOX | WS_TABSTOP},
    {1014, "Button", "Ena&ble full size output-buffer (might fix crashing)", {7, 80, 231, 10},
     BS_AUTOCHECKBOX | WS_TABSTOP},
    {1007, "Button", "E&nable RGBA (RGB with alpha) compression", {7, 94, 157, 10},
     BS_AUTOCHECKBOX | WS_TABSTOP},
    {1005, "Button", "&Swap fields on decompress (for people with broken capture drivers)",
     {7, 108, 227, 10}, BS_AUTOCHECKBOX | WS_TABSTOP},
    {1006, "Button", "&Enable console-window logging (useful for debugging)", {7, 122, 191, 10},
     BS_AUTOCHECKBOX | WS_TABSTOP},
    {1001, "Button", "Email author", {7, 137, 50, 14}, BS_PUSHBUTTON | WS_TABSTOP},
    {1000, "Button", "Visit home page", {59, 137, 58, 14}, BS_PUSHBUTTON | WS_TABSTOP},
    {IDOK, "Button", "OK", {135, 137, 50, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "Button", "Cancel", {188, 137, 50, 14}, BS_PUSHBUTTON | WS_TABSTOP},
    {-1, "Static", "", {7, 36, 231, 1}, SS_BLACKFRAME | SS_SUNKEN},
    {-1, "Static", "", {7, 74, 231, 1}, SS_BLACKFRAME | SS_SUNKEN},
    {-1, "Static", "lines", {108, 42, 15, 10}, SS_LEFT | WS_GROUP},
};

// TestAbout relies on this order too: it finds the credit text as the control right after OK.
const ControlSpec kAboutControls[] = {
    {IDOK, "Button", "OK", {131, 34, 29, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {-1, "Static", nullptr, {7, 7, 153, 25}, SS_CENTER | SS_NOPREFIX | WS_GROUP},
    {1001, "Button", "Email author", {7, 34, 50, 14}, BS_PUSHBUTTON | WS_TABSTOP},
    {1000, "Button", "Visit home page", {59, 34, 58, 14}, BS_PUSHBUTTON | WS_TABSTOP},
};

// Reads the dialog template out of the DLL's resources: the styles, ids, classes, texts,
// places and sizes exactly as stored.
struct TemplateReader {
  // The read position. Every method moves it past what it has read, so fields have to be read in
  // exactly the order in which they are stored, including those whose value is not wanted.
  const std::uint8_t* at;
  WORD Word() {
    WORD w;
    // Copying the bytes avoids any demand on the alignment of the position.
    std::memcpy(&w, at, 2);
    at += 2;
    return w;
  }
  DWORD Dword() {
    DWORD d;
    std::memcpy(&d, at, 4);
    at += 4;
    return d;
  }
  short Short() { return static_cast<short>(Word()); }
  std::string Text() {  // a zero-terminated UTF-16 text (ASCII here)
    std::string text;
    // The loop also consumes the terminating zero, which leaves the position at the next field. An
    // empty text is a single zero word and takes two bytes.
    for (WORD c = Word(); c != 0; c = Word()) {
      text += static_cast<char>(c);
    }
    return text;
  }
  // A text or 0xFFFF and an ordinal; ordinals come back as "#n".
  std::string TextOrOrdinal() {
    // Only peeks at the first word: if it is not the marker, it is already the first character,
    // and Text has to read it again. The words 0xFFFF, 0x0080 come back as "#128", and a single
    // zero word as an empty text.
    WORD first;
    std::memcpy(&first, at, 2);
    if (first == 0xFFFF) {
      at += 2;
      return "#" + std::to_string(Word());
    }
    return Text();
  }
  void AlignDword(const std::uint8_t* base) {
    // Counts from the start of the template, not from address zero. At offset 26, for example, it
    // skips two bytes to 28; at 28 it stays.
    while ((at - base) % 4 != 0) {
      ++at;
    }
  }
};

// Templates store the predefined window classes as ordinals: 128 for buttons, 130 for static
// texts, 133 for combo boxes. Classes stored by name pass through unchanged.
std::string ClassAtomName(const std::string& stored) {
  if (stored == "#128") return "Button";
  if (stored == "#130") return "Static";
  if (stored == "#133") return "ComboBox";
  return stored;
}

template <std::size_t N>
void CheckTemplateResource(int templateId, const char* caption, const ControlSpec (&controls)[N],
                           int width, int height) {
  // Succeeds only while the DLL is loaded, so this check is called from inside a session, when
  // RunDialog holds the codec open.
  const HMODULE dll = GetModuleHandleA("vintrels.dll");
  const HRSRC found = FindResourceA(dll, MAKEINTRESOURCEA(templateId), reinterpret_cast<LPCSTR>(RT_DIALOG));
  if (!CHECK(found != nullptr, "template %d in the resources", templateId)) {
    return;
  }
  // Points into the loaded module itself, so there is nothing to free, and the pointer is good
  // only as long as the DLL stays loaded.
  const auto* base = static_cast<const std::uint8_t*>(LockResource(LoadResource(dll, found)));
  TemplateReader r{base};
  const WORD version = r.Word();
  const WORD signature = r.Word();
  // These two words mark the extended template format. The plain format has other fields in other
  // places, and reading on would only give nonsense.
  if (!CHECK(version == 1 && signature == 0xFFFF, "extended dialog template")) {
    return;
  }
  r.Dword();  // help id
  CHECK_EQ(r.Dword(), 0, "dialog extended styles");
  CHECK_EQ(r.Dword(),
           static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER),
           "dialog styles");
  const WORD count = r.Word();
  CHECK_EQ(count, N, "control count in the template");
  const short x = r.Short();
  const short y = r.Short();
  const short cx = r.Short();
  const short cy = r.Short();
  CHECK(x == 0 && y == 0 && cx == width && cy == height, "dialog size %dx%d", cx, cy);
  CHECK(r.TextOrOrdinal().empty(), "no menu");
  CHECK(r.TextOrOrdinal().empty(), "the standard dialog class");
  CHECK(r.Text() == caption, "caption");
  // The font fields are present because the style contains DS_SETFONT. All of them have to be
  // read, needed or not, to arrive at the first control.
  CHECK_EQ(r.Word(), 8, "font size");
  r.Word();  // weight
  r.Word();  // italic, character set
  CHECK(r.Text() == "MS Sans Serif", "font");
  // Bounded by both counts, so a wrong count, already reported above, neither reads past the
  // expected table nor past the stored controls.
  for (std::size_t i = 0; i < count && i < N; ++i) {
    const ControlSpec& control = controls[i];
    // Each control record begins on a four-byte boundary, while the texts before it can end on any
    // even offset.
    r.AlignDword(base);
    r.Dword();  // help id
    const DWORD exStyle = r.Dword();
    const DWORD style = r.Dword();
    const short ix = r.Short();
    const short iy = r.Short();
    const short icx = r.Short();
    const short icy = r.Short();
    const DWORD id = r.Dword();
    const std::string cls = ClassAtomName(r.TextOrOrdinal());
    const std::string text = r.TextOrOrdinal();
    // The size in bytes of the creation data that follows. It is skipped so that the next record
    // is found.
    const WORD extra = r.Word();
    r.at += extra;
    // The id is stored in 32 bits, so 0xFFFFFFFF becomes the table's -1 through the cast.
    CHECK_EQ(static_cast<LONG>(id), control.id, "template control id");
    CHECK(lstrcmpiA(cls.c_str(), control.className) == 0, "control %d class %s", control.id, cls.c_str());
    if (control.text != nullptr) {
      CHECK(text == control.text, "control %d text \"%s\"", control.id, text.c_str());
    } else if (lstrcmpiA(control.className, "Static") == 0) {
      // The expected start is 17 characters long, its line break being at index 16. The search
      // from 17 on therefore finds only a second line break, which must not be there.
      CHECK(text.rfind("VintrelS v2.1.1,\n", 0) == 0 && text.find('\n', 17) == std::string::npos,
            "the About text: the version, a line break and one line of credit");
    }
    // Compared as a whole, which is possible only for the stored template. On a live window the
    // system and the control may change style bits, so CheckTemplate compares selected bits.
    CHECK_EQ(style, WS_CHILD | WS_VISIBLE | control.styles, "control styles");
    CHECK_EQ(exStyle, 0, "control extended styles");
    CHECK(ix == control.units.left && iy == control.units.top && icx == control.units.right &&
              icy == control.units.bottom,
          "control %d at %d,%d size %d,%d", control.id, ix, iy, icx, icy);
  }
}

// The live dialog: the controls in template order (the order of the child windows, which
// is the tab order), their ids, classes, texts, places and sizes on the screen.
template <std::size_t N>
void CheckTemplate(HWND dialog, const ControlSpec (&controls)[N], int width, int height) {
  RECT client;
  GetClientRect(dialog, &client);
  RECT size = {0, 0, width, height};
  // Converts with the dialog's own font: widths times the base width over 4, heights times the
  // base height over 8. With base units of 8 by 16, 245 by 158 units become 490 by 316 pixels.
  MapDialogRect(dialog, &size);
  CHECK(client.right == size.right && client.bottom == size.bottom,
        "dialog size %ldx%ld pixels, template %ldx%ld", client.right, client.bottom, size.right,
        size.bottom);
  // Centred on the screen (DS_CENTER), give or take rounding.
  RECT frame;
  GetWindowRect(dialog, &frame);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  // Compares the middle of the frame with the middle of the screen, and only horizontally.
  CHECK(std::abs((frame.left + frame.right) / 2 - screenWidth / 2) <= 2, "centred");

  std::size_t index = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT), ++index) {
    // Leaving here keeps the table access below within bounds. The surplus control is reported by
    // this check, as index then still equals N and the count check at the end passes.
    if (!CHECK(index < N, "no control beyond the template's %u", static_cast<unsigned>(N))) {
      break;
    }
    const ControlSpec& control = controls[index];
    const int id = GetDlgCtrlID(child);
    if (control.id != -1) {
      CHECK_EQ(id, control.id, "control id in template order");
    } else {
      // The id may come back cut to 16 bits, in which case -1 reads as 0xFFFF.
      CHECK(id == -1 || id == 0xFFFF, "control %u has id -1 (%d)", static_cast<unsigned>(index), id);
    }
    CHECK(lstrcmpiA(ClassOf(child).c_str(), control.className) == 0, "control %d class %s", control.id,
          ClassOf(child).c_str());
    const bool combo = lstrcmpiA(control.className, "ComboBox") == 0;
    if (control.text != nullptr && !combo) {
      CHECK(TextOf(child) == control.text, "control %d text \"%s\"", control.id, TextOf(child).c_str());
    }
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    CHECK((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE), "control %d visible child",
          control.id);
    if (lstrcmpiA(control.className, "Button") == 0) {
      CHECK_EQ(style & BS_TYPEMASK, control.styles & BS_TYPEMASK, "button type");
    }
    // Place and size map from dialog units one by one, as the dialog manager does.
    RECT want = control.units;
    MapDialogRect(dialog, &want);
    RECT got;
    GetWindowRect(child, &got);
    // Turns screen coordinates into the dialog's client coordinates, in which the template places
    // its controls. The rectangle is handed over as two points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
    // A closed combo box is as high as its edit field; the template's height is its list's.
    CHECK(got.left == want.left && got.top == want.top && got.right - got.left == want.right &&
              (combo || got.bottom - got.top == want.bottom),
          "control %d at %ld,%ld size %ld,%ld, template %ld,%ld size %ld,%ld", control.id, got.left,
          got.top, got.right - got.left, got.bottom - got.top, want.left, want.top, want.right,
          want.bottom);
  }
  // Catches missing controls, for which the loop simply ends early.
  CHECK_EQ(index, N, "control count");
}

// ---- Configuration dialog ----------------------------------------------------------------

struct Shown {
  std::string yuy2;
  std::string rgb;
  std::string threshold;          // the box's text
  std::string thresholdSelected;  // the selected list entry
  // In the order of the reads below: ids 1004, 1014, 1007, 1005 and 1006.
  bool rgbOutput, fullSize, rgba, swap, log;
};

// Takes a copy of everything the dialog shows. It has to be called before OK or Cancel is clicked,
// since the controls may be gone afterwards.
Shown Read(HWND dialog) {
  Shown s;
  s.yuy2 = SelectedText(GetDlgItem(dialog, 1002));
  s.rgb = SelectedText(GetDlgItem(dialog, 1003));
  s.threshold = TextOf(GetDlgItem(dialog, 1008));
  s.thresholdSelected = SelectedText(GetDlgItem(dialog, 1008));
  s.rgbOutput = Checked(dialog, 1004);
  s.fullSize = Checked(dialog, 1014);
  s.rgba = Checked(dialog, 1007);
  s.swap = Checked(dialog, 1005);
  s.log = Checked(dialog, 1006);
  return s;
}

struct TooltipSearch {
  // Carries the question into the window enumeration and the answer out of it; found stays null if
  // no window matches.
  HWND dialog;
  HWND found;
};

// A tooltip is a popup and not a child of the dialog, so it is recognised by its class and its
// owner. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK FindTooltipOf(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<TooltipSearch*>(parameter);
  if (lstrcmpiA(ClassOf(window).c_str(), TOOLTIPS_CLASSA) == 0 &&
      GetWindow(window, GW_OWNER) == search->dialog) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTooltip(HWND dialog) {
  TooltipSearch search{dialog, nullptr};
  // Looks at the windows of the thread that runs the dialog, which is not the thread this function
  // is called on.
  EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), FindTooltipOf,
                    reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void CheckTooltips(HWND dialog) {
  const HWND tip = FindTooltip(dialog);
  if (!CHECK(tip != nullptr, "a tooltip window owned by the dialog")) {
    return;
  }
  CHECK((GetWindowLongA(tip, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "tooltip topmost");
  const LONG style = GetWindowLongA(tip, GWL_STYLE);
  CHECK((style & (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP)) == (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP),
        "tooltip styles");
  CHECK_EQ(SendMessageA(tip, TTM_GETMAXTIPWIDTH, 0, 0), 350, "tooltip width");
  // Both delays are in milliseconds: the tip shows almost at once and stays for up to 30 seconds.
  CHECK_EQ(SendMessageA(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 10, "initial delay");
  CHECK_EQ(SendMessageA(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000, "show time");

  // Control id and string id, in the order they are added.
  const int table[][2] = {{1002, 1}, {1003, 2}, {1008, 3}, {1013, 3}, {1004, 4},
                          {1007, 5}, {1005, 6}, {1006, 7}, {1014, 8}};
  const LRESULT count = SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0);
  CHECK_EQ(count, 9, "tool count");
  UINT_PTR previousId = 0;
  for (int i = 0; i < count && i < 9; ++i) {
    TTTOOLINFOA tool{};
    // The size of the structure without its last, later added member. Older common controls reject
    // a size they do not know, and the query would then return nothing.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    CHECK(SendMessageA(tip, TTM_ENUMTOOLSA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tool)),
          "tool %d", i);
    CHECK_EQ(GetDlgCtrlID(tool.hwnd), table[i][0], "tool's control");
    // With this flag the tooltip watches the control's mouse messages itself; otherwise the dialog
    // would have to relay them.
    CHECK((tool.uFlags & TTF_SUBCLASS) != 0, "tool %d subclasses its control", i);
    if (i > 0) {
      // Only the step from one tool to the next is fixed, not the number of the first one.
      CHECK_EQ(tool.uId, previousId + 1, "tool ids count up");
    }
    previousId = tool.uId;
    RECT client;
    GetClientRect(tool.hwnd, &client);
    CHECK(EqualRect(&client, &tool.rect), "tool %d covers its control", i);
    // The wide query: the narrow one of this common-controls version stops at 80 characters.
    TTTOOLINFOW wide{};
    wide.cbSize = TTTOOLINFOW_V2_SIZE;
    // Window and id together identify a tool, so both are copied from the narrow query.
    wide.hwnd = tool.hwnd;
    wide.uId = tool.uId;
    wchar_t text[2048] = {};
    wide.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(&wide));
    wchar_t expected[2048] = {};
    // String ids count from 1 and the array from 0: the entry {1014, 8} is compared with
    // kTooltipTexts[7].
    MultiByteToWideChar(CP_ACP, 0, kTooltipTexts[table[i][1] - 1], -1, expected, 2048);
    CHECK(lstrcmpW(text, expected) == 0, "tool %d text: \"%ls\"", i, text);
  }
}

void TestStrings() {
  Group("string table and version resource");
  const HIC hic = OpenCodec(ICMODE_QUERY);  // loads the DLL into this process
  // Does not add a reference to the DLL. The codec opened above keeps it loaded, so all uses of
  // this handle have to come before ICClose.
  const HMODULE dll = GetModuleHandleA("vintrels.dll");
  if (!CHECK(dll != nullptr, "vintrels.dll is loaded")) {
    ICClose(hic);
    return;
  }
  for (int id = 1; id <= 8; ++id) {
    char text[2000] = {};
    LoadStringA(dll, static_cast<UINT>(id), text, sizeof text);
    CHECK(std::strcmp(text, kTooltipTexts[id - 1]) == 0, "string %d word for word", id);
  }
  char path[MAX_PATH];
  GetModuleFileNameA(dll, path, MAX_PATH);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  std::vector<char> data(size);
  // Without a version resource the size is 0 and the buffer empty; the first condition then
  // prevents the read.
  if (CHECK(size > 0 && GetFileVersionInfoA(path, 0, size, data.data()), "version resource")) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointers returned by these queries lead into data, so the buffer must outlive every use
    // of them.
    VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length);
    // Each half holds two 16-bit numbers: 0x00020001 is 2.1 and 0x00010001 is 1.1, together
    // 2.1.1.1.
    CHECK(fixed != nullptr && fixed->dwFileVersionMS == 0x00020001 &&
              fixed->dwFileVersionLS == 0x00010001 && fixed->dwProductVersionMS == 0x00020001 &&
              fixed->dwProductVersionLS == 0x00010001,
          "version 2.1.1.1");
    CHECK(fixed != nullptr && fixed->dwFileType == VFT_DLL && fixed->dwFileOS == VOS__WINDOWS32,
          "a library for 32-bit Windows");
    const char* values[][2] = {
        {"FileDescription", "Straight RGB to YUV Vintrel lossless video codec"},
        {"FileVersion", "2.1.1 (Include Dorvex Patch v0.2.2)"},
        {"InternalName", "Vintrels"},
        {"OriginalFilename", "vintrels.dll"},
        {"ProductName", "Vintrels"},
        {"ProductVersion", "2.1.1"},
    };
    for (const auto& value : values) {
      // The block name is made of language 0409, US English, and code page 04E4, which is 1252.
      // Strings stored under any other pair are not found.
      const std::string key = std::string("\\StringFileInfo\\040904E4\\") + value[0];
      char* text = nullptr;
      VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length);
      CHECK(text != nullptr && std::strcmp(text, value[1]) == 0, "%s: %s", value[0],
            text ? text : "<none>");
    }
  }
  ICClose(hic);
}

void TestConfigureWithoutFile() {
  Group("configuration dialog with no settings file");
  // With no file, whatever the dialog shows are the codec's own defaults.
  RemoveSettings();
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    CheckTemplateResource(102, kConfigureCaption, kConfigureControls, 245, 158);
    CheckTemplate(dialog, kConfigureControls, 245, 158);
    const std::vector<std::string> yuy2List = {"Predict left (fastest)", "Predict gradient",
                                               "Predict median (best)"};
    const std::vector<std::string> rgbList = {"Predict left/no decorr. (fastest)", "Predict left",
                                              "Predict gradient (best)", "<-- Convert to YUY2"};
    const std::vector<std::string> presets = {"240", "288", "480", "576"};
    CHECK(ListTexts(GetDlgItem(dialog, 1002)) == yuy2List, "YUY2 list");
    CHECK(ListTexts(GetDlgItem(dialog, 1003)) == rgbList, "RGB list");
    CHECK(ListTexts(GetDlgItem(dialog, 1008)) == presets, "threshold presets");
    const Shown s = Read(dialog);
    CHECK(s.yuy2 == "Predict median (best)", "YUY2 shows %s", s.yuy2.c_str());
    CHECK(s.rgb == "Predict gradient (best)", "RGB shows %s", s.rgb.c_str());
    // Both are compared because the box could show 288 without the list entry being selected.
    CHECK(s.threshold == "288" && s.thresholdSelected == "288", "threshold 288 selected");
    CHECK(!s.rgbOutput && s.fullSize && !s.rgba && !s.swap && !s.log,
          "only the full-size buffer is checked");
    CheckTooltips(dialog);
    Screenshot(dialog, "configure.bmp");
    // Changes, then Cancel: nothing may be written.
    SendDlgItemMessageA(dialog, 1002, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, 1006, BM_SETCHECK, BST_CHECKED, 0);
    SetDlgItemTextA(dialog, 1008, "500");
    Click(dialog, IDCANCEL);
  });
  // The file was removed before the dialog was opened, so finding one now would mean that opening
  // or cancelling had created it.
  CHECK(GetFileAttributesA(SettingsPath().c_str()) == INVALID_FILE_ATTRIBUTES,
        "Cancel wrote no file");

  Group("configuration dialog: OK with the defaults");
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) { Click(dialog, IDOK); });
  const char* written[][3] = {
      {"general", "yuy2method", "2"},       {"general", "rgbmethod", "65"},
      {"general", "field_threshold", "288"}, {"debug", "rgboutput", "<none>"},
      {"general", "enable_rgba", "<none>"}, {"debug", "decomp_swap_fields", "0"},
      {"debug", "log", "0"},                {"debug", "full_size_buffer", "1"},
  };
  for (const auto& w : written) {
    CHECK(GetSetting(w[0], w[1]) == w[2], "%s/%s = %s (got %s)", w[0], w[1], w[2],
          GetSetting(w[0], w[1]).c_str());
  }
}

// Each value differs from the default checked above, so a key that is not read shows up. The
// threshold has two digits to bring out the padding in the list.
const char kFullFile[] =
    "[general]\n"
    "yuy2method=0\n"
    "rgbmethod=-1\n"
    "field_threshold=50\n"
    "enable_rgba=1\n"
    "[debug]\n"
    "rgboutput=1\n"
    "decomp_swap_fields=1\n"
    "log=1\n"
    "full_size_buffer=0\n";

void TestConfigureWithFile() {
  Group("configuration dialog with every key set");
  WriteSettingsFile(kFullFile);
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    const Shown s = Read(dialog);
    CHECK(s.yuy2 == "Predict left (fastest)", "YUY2 shows %s", s.yuy2.c_str());
    CHECK(s.rgb == "<-- Convert to YUY2", "RGB shows %s", s.rgb.c_str());
    // The list sorts its entries as text. Padded with a blank, 50 comes before 240; as plain "50"
    // it would land between 480 and 576.
    CHECK(s.threshold == " 50" && s.thresholdSelected == " 50", "threshold \" 50\" selected (%s)",
          s.threshold.c_str());
    const std::vector<std::string> entries = {" 50", "240", "288", "480", "576"};
    CHECK(ListTexts(GetDlgItem(dialog, 1008)) == entries,
          "the stored threshold besides the presets");
    CHECK(s.rgbOutput && !s.fullSize && s.rgba && s.swap && s.log, "check boxes from the file");
    Click(dialog, IDOK);
  });
  // The blank shown in the box turns into a leading zero in the file.
  CHECK(GetSetting("general", "field_threshold") == "050", "OK unchanged writes 050");
  CHECK(GetSetting("general", "rgbmethod") == "-1", "conversion stored as -1");
  CHECK(GetSetting("general", "yuy2method") == "0", "left stored as 0");
  CHECK(GetSetting("debug", "rgboutput") == "1" && GetSetting("general", "enable_rgba") == "1",
        "the host-defaulted boxes stay 1");
  CHECK(GetSetting("debug", "full_size_buffer") == "0" && GetSetting("debug", "log") == "1" &&
            GetSetting("debug", "decomp_swap_fields") == "1",
        "the other boxes as they were");

  Group("configuration dialog: changes and OK");
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    SendDlgItemMessageA(dialog, 1002, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(dialog, 1003, CB_SETCURSEL, 1, 0);
    // A number followed by a blank and further text is accepted as 1000, in contrast to "300x"
    // below.
    SetDlgItemTextA(dialog, 1008, "1000 lines");
    for (int id : {1004, 1007, 1005, 1006}) {
      SendDlgItemMessageA(dialog, id, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    SendDlgItemMessageA(dialog, 1014, BM_SETCHECK, BST_CHECKED, 0);
    Click(dialog, IDOK);
  });
  // The second entry of the RGB list is stored as 64. Here the two boxes that were 1 in the file
  // are cleared, and their keys have to disappear.
  const char* changed[][3] = {
      {"general", "yuy2method", "1"},        {"general", "rgbmethod", "64"},
      {"general", "field_threshold", "1000"}, {"debug", "rgboutput", "<none>"},
      {"general", "enable_rgba", "<none>"},  {"debug", "decomp_swap_fields", "0"},
      {"debug", "log", "0"},                 {"debug", "full_size_buffer", "1"},
  };
  for (const auto& w : changed) {
    CHECK(GetSetting(w[0], w[1]) == w[2], "%s/%s = %s (got %s)", w[0], w[1], w[2],
          GetSetting(w[0], w[1]).c_str());
  }

  Group("configuration dialog: thresholds that are not taken");
  // In turn: a letter right after the digits, zero, a negative number, one more than the largest
  // accepted value, a number too big for 32 bits, and no number. The expected 1000 was stored by
  // the group before, so this loop depends on it.
  for (const char* text : {"300x", "0", "-5", "16385", "99999999999", "abc"}) {
    RunDialog(Opener::Configure, kConfigureCaption, [text](HWND dialog) {
      SetDlgItemTextA(dialog, 1008, text);
      Click(dialog, IDOK);
    });
    CHECK(GetSetting("general", "field_threshold") == "1000", "\"%s\" leaves 1000", text);
  }
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    // Leading blanks and a plus sign are allowed, and 16384 itself still belongs to the range.
    SetDlgItemTextA(dialog, 1008, "  +16384");
    Click(dialog, IDOK);
  });
  CHECK(GetSetting("general", "field_threshold") == "16384", "\"  +16384\" is taken");

  Group("configuration dialog: Cancel after changes");
  WriteSettingsFile(kFullFile);
  // Taken from the disk after writing, so both sides of the later comparisons come from the same
  // reader.
  const std::string before = ReadSettingsFile();
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    SendDlgItemMessageA(dialog, 1002, CB_SETCURSEL, 2, 0);
    SendDlgItemMessageA(dialog, 1004, BM_SETCHECK, BST_UNCHECKED, 0);
    SetDlgItemTextA(dialog, 1008, "480");
    Click(dialog, IDCANCEL);
  });
  CHECK(ReadSettingsFile() == before, "the file is untouched");

  Group("configuration dialog through DRV_CONFIGURE");
  // Works on the file that the cancelled dialog before it has left in place, hence the expected
  // left prediction.
  RunDialog(Opener::DriverConfigure, kConfigureCaption, [](HWND dialog) {
    CHECK(Read(dialog).yuy2 == "Predict left (fastest)", "shows the file's settings");
    Click(dialog, IDCANCEL);
  });
  CHECK(ReadSettingsFile() == before, "Cancel leaves the file untouched");

  Group("configuration dialog: a link button leaves it open");
  RunDialog(Opener::Configure, kConfigureCaption, [](HWND dialog) {
    Click(dialog, 1000);
    // The click is only posted, so the dialog needs time to handle it before the check means
    // anything.
    Sleep(1500);
    CHECK(IsWindow(dialog) && IsWindowVisible(dialog), "still open after Visit home page");
    Click(dialog, IDCANCEL);
  });
  RemoveSettings();
}

// ---- About box ---------------------------------------------------------------------------

void TestAbout() {
  Group("About box");
  RunDialog(Opener::About, kAboutCaption, [](HWND dialog) {
    CheckTemplateResource(101, kAboutCaption, kAboutControls, 167, 55);
    CheckTemplate(dialog, kAboutControls, 167, 55);
    // The credit text has no id of its own to look it up by, so it is reached as the neighbour of
    // the OK button.
    const HWND credit = GetWindow(GetDlgItem(dialog, IDOK), GW_HWNDNEXT);
    CHECK(TextOf(credit).rfind("VintrelS v2.1.1,\n", 0) == 0, "the text starts with the version");
    Screenshot(dialog, "about.bmp");
    Click(dialog, IDOK);
  });
  Group("About box: Esc closes it");
  RunDialog(Opener::About, kAboutCaption, [](HWND dialog) {
    // The keys must be posted: only messages that pass through the modal loop are examined as
    // dialog keys, where Esc becomes an IDCANCEL command. A sent message would bypass the loop.
    PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(dialog, WM_KEYUP, VK_ESCAPE, 0);
  });
  Group("About box: owned by the host's window");
  const HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
  RunDialog(
      Opener::About, kAboutCaption,
      [host](HWND dialog) {
        CHECK(GetWindow(dialog, GW_OWNER) == host, "the owner is the host's window");
        // A modal dialog disables its owner for as long as it is open, which only works if the
        // codec passes the host's window on.
        CHECK(!IsWindowEnabled(host), "the host's window waits while the box is open");
        Click(dialog, IDOK);
      },
      host);
  // Only after RunDialog has returned, since destroying an owner also destroys the windows it
  // owns.
  DestroyWindow(host);
  Group("About box: the close box closes it");
  // Takes the path of the system menu: SC_CLOSE leads to WM_CLOSE, which a dialog by default turns
  // into an IDCANCEL command, although this box has no Cancel button.
  RunDialog(Opener::About, kAboutCaption,
            [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("dialog_test: %d-bit process\n", static_cast<int>(sizeof(void*) * 8));
  if (argc > 1) {
    screenshotFolder = argv[1];
  }
  TestStrings();
  TestConfigureWithoutFile();
  TestConfigureWithFile();
  TestAbout();
  // Leaves no settings file behind that could influence a later test program.
  RemoveSettings();
  return Finish("dialog_test");
}
