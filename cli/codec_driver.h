// The one place where the tool calls into the codec's driver entry.
#pragma once

#include "platform/vfw_records.h"

namespace vintrels::cli {

bool DriverLinked();
LRESULT SendDriverMessage(DWORD_PTR instance, UINT message, LPARAM lParam1, LPARAM lParam2);

}  // namespace vintrels::cli
