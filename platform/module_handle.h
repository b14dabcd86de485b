// The library's own module handle, kept by DllMain; the dialogs load their templates and
// strings from it.
#pragma once

#include "platform/vfw_records.h"

namespace vintrels {

extern HINSTANCE moduleHandle;

}  // namespace vintrels
