// The one place where the tool calls into the codec's driver entry.
#pragma once

#include "platform/vfw_records.h"
#include "codec/settings.h"

namespace vintrels::cli {

bool DriverLinked();
LRESULT SendDriverMessage(DWORD_PTR instance, UINT message, LPARAM lParam1, LPARAM lParam2);
// The tool's options for every later message of an open instance, in place of the settings
// file.
bool FixDriverOptions(DWORD_PTR instance, const CodecOptions& options);

}  // namespace vintrels::cli
