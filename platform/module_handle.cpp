/*
 * Holds the one definition of the handle, null until something assigns it.
 */
#include "platform/module_handle.h"

namespace vintrels {

HINSTANCE moduleHandle = nullptr;

}  // namespace vintrels
