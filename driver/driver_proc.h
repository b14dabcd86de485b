// The codec's only entry point: the compression manager sends every host request here as a
// driver message, and the message value alone selects the handler.
#pragma once

#include "platform/vfw_records.h"

#if defined(_WIN32)
#define VINTRELS_DRIVER_CALL WINAPI
#else
#define VINTRELS_DRIVER_CALL
#endif

// `driverId` is the instance that DRV_OPEN returned (0 before an open succeeded).
extern "C" LRESULT VINTRELS_DRIVER_CALL DriverProc(DWORD_PTR driverId, HDRVR driver,
                                                   UINT message, LPARAM lParam1,
                                                   LPARAM lParam2);
