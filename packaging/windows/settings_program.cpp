// Vintrels settings: the codec's configuration dialog without a host. It opens the codec
// through the compression manager and asks for the dialog, exactly as a host's "configure"
// button does, so it reaches whichever vintrels.dll is registered for its own bitness. It uses
// the platform's public API only.
#include <windows.h>
#include <vfw.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const HIC codec = ICOpen(ICTYPE_VIDEO, mmioFOURCC('Q', 'V', 'N', 'T'), ICMODE_COMPRESS);
  if (codec == nullptr) {
    MessageBoxA(nullptr,
                "The Vintrels codec is not installed for this program's bitness: no driver "
                "is registered as vidc.QVNT. Run the Vintrels installer again.",
                "Vintrels settings", MB_OK | MB_ICONERROR);
    return 2;
  }
  // The dialog writes the settings file itself when the user confirms it.
  const LRESULT answer = ICConfigure(codec, nullptr);
  ICClose(codec);
  return answer == ICERR_OK ? 0 : 1;
}
