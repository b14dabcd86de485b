// The library's own module handle, kept by DllMain (null in a program that links the codec
// in); the dialogs load their templates and strings from it.
#pragma once

#include "platform/vfw_records.h"

namespace vintrels {

extern HINSTANCE moduleHandle;

}  // namespace vintrels
