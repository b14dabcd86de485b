// The library entry point. Loading and unloading do no work besides keeping the handle.
#include "platform/module_handle.h"

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reason;
  (void)reserved;
  vintrels::moduleHandle = module;
  return TRUE;
}

#endif
