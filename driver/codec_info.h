// The codec's answer to ICM_GETINFO.
#pragma once

#include "platform/vfw_records.h"

namespace vintrels {

// The size of ICINFO without a record; 0 for a record smaller than that (nothing written).
LRESULT GetInfo(ICINFO* info, LPARAM size);

}  // namespace vintrels
