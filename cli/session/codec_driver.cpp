#include "cli/session/codec_driver.h"

#if __has_include("driver/driver_proc.h")
#include "codec/codec_instance.h"
#include "driver/driver_proc.h"
#define VINTRELS_DRIVER_LINKED 1
#endif

namespace vintrels::cli {

#if defined(VINTRELS_DRIVER_LINKED)

bool DriverLinked() { return true; }

LRESULT SendDriverMessage(DWORD_PTR instance, UINT message, LPARAM lParam1, LPARAM lParam2) {
  // Hosts reach the driver through the compression manager, which passes no driver handle
  // the codec looks at.
  return DriverProc(instance, nullptr, message, lParam1, lParam2);
}

bool FixDriverOptions(DWORD_PTR instance, const CodecOptions& options) {
  // The driver identifier of an open is its instance.
  return FixOptions(reinterpret_cast<CodecInstance*>(instance), options);
}

#else

bool DriverLinked() { return false; }

LRESULT SendDriverMessage(DWORD_PTR, UINT, LPARAM, LPARAM) { return ICERR_UNSUPPORTED; }

bool FixDriverOptions(DWORD_PTR, const CodecOptions&) { return false; }

#endif

}  // namespace vintrels::cli
