// The library entry point. Loading and unloading do no work besides keeping the handle.
#include "platform/module_handle.h"

namespace vintrels {

HINSTANCE moduleHandle = nullptr;

}  // namespace vintrels

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reason;
  (void)reserved;
  vintrels::moduleHandle = module;
  return TRUE;
}

#endif
