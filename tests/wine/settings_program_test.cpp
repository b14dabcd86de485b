// The installed settings program as a user meets it from the Start menu: it must bring up the
// codec's configuration dialog without a host, write what the user confirms and nothing when
// the user cancels, and end when the dialog closes.
//
//   settings_program_test.exe PATH-OF-vintrels-settings.exe
#include <windows.h>

#include <string>

#include "harness.h"

using namespace wine_tests;

namespace {

const char kConfigureCaption[] = "VintrelS configuration dialog";
const int kYuy2MethodList = 1002;

HWND WaitForDialog() {
  for (int i = 0; i < 400; ++i) {
    const HWND dialog = FindWindowA("#32770", kConfigureCaption);
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      Sleep(300);  // let it finish its set-up
      return dialog;
    }
    Sleep(50);
  }
  return nullptr;
}

// The codec keeps its settings in the Windows folder.
std::string SettingsFile() {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\vintrels.ini";
}

int SettingOrMinus(const char* section, const char* key) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, -1, "vintrels.ini"));
}

// Starts the program, lets `work` operate its dialog, and gives the program's exit code.
template <typename Work>
long RunSettingsProgram(const std::string& program, Work work) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + program + "\"";
  if (!CHECK(CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process),
             "start %s (error %lu)", program.c_str(), GetLastError())) {
    return -1;
  }
  const HWND dialog = WaitForDialog();
  if (CHECK(dialog != nullptr, "the configuration dialog appeared")) {
    work(dialog);
  }
  DWORD code = 0;
  if (!CHECK(WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0,
             "the program ends when its dialog closes")) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: settings_program_test PATH-OF-vintrels-settings.exe\n");
    return 2;
  }
  const std::string program = argv[1];
  DeleteFileA(SettingsFile().c_str());

  Group("settings program: Cancel writes nothing");
  long code = RunSettingsProgram(program, [](HWND dialog) {
    SendDlgItemMessageA(dialog, kYuy2MethodList, CB_SETCURSEL, 0, 0);
    Click(dialog, IDCANCEL);
  });
  CHECK_EQ(code, 0, "exit code after Cancel");
  CHECK(GetFileAttributesA(SettingsFile().c_str()) == INVALID_FILE_ATTRIBUTES,
        "no settings file after Cancel");

  Group("settings program: OK writes the settings");
  code = RunSettingsProgram(program, [](HWND dialog) {
    SendDlgItemMessageA(dialog, kYuy2MethodList, CB_SETCURSEL, 0, 0);  // left
    Click(dialog, IDOK);
  });
  CHECK_EQ(code, 0, "exit code after OK");
  CHECK_EQ(SettingOrMinus("general", "yuy2method"), 0, "yuy2method written as left");
  CHECK_EQ(SettingOrMinus("general", "rgbmethod"), 65, "rgbmethod written as the default");
  return Finish("settings_program_test");
}
