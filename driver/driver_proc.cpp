/*
 * Routes each driver message to the code that answers it. DriverProc packs the driver id and the
 * two parameters into a Message and looks the message number up in a table. The handler found
 * there casts the parameters to the pointer types its message carries, then answers directly or
 * calls the codec or dialog functions. The pointer returned on open comes back from the host as
 * the driver id of later messages, which is how they reach their instance. No mutable state is
 * kept here between calls.
 */
#include "driver/driver_proc.h"

#include "codec/codec_instance.h"
#include "codec/compress_pipeline.h"
#include "codec/decompress_pipeline.h"
#include "codec/negotiation.h"
#include "driver/codec_info.h"
#include "platform/platform.h"
#include "ui/dialogs.h"

namespace vintrels {
namespace {

// One call's arguments, valid only while its handler runs. The instance is null when the host
// passes a driver id of zero, as for messages sent before an open.
struct Message {
  CodecInstance* instance;
  LPARAM lParam1;
  LPARAM lParam2;
};

using MessageHandler = LRESULT (*)(const Message& message);

// Nothing checks this cast: T must be the type that the message number prescribes for the
// parameter. Zero becomes a null pointer.
template <class T>
T* Param(LPARAM value) {
  return reinterpret_cast<T*>(value);
}

BITMAPINFOHEADER* Header(LPARAM value) { return Param<BITMAPINFOHEADER>(value); }
HWND Window(LPARAM value) { return reinterpret_cast<HWND>(value); }

// lParam1 of -1 asks only whether the dialog exists.
constexpr LPARAM kQueryOnly = -1;

// The format questions need no instance, but take its fixed options when it has them.
OptionSource OptionsOf(const Message& m) {
  return m.instance != nullptr ? m.instance->Options() : OptionSource();
}

LRESULT Answer1(const Message&) { return 1; }
LRESULT Answer0(const Message&) { return 0; }

LRESULT OnOpen(const Message& m) {
  // The open record arrives in the second parameter. A null result turns into 0, which tells the
  // host that the open failed.
  return reinterpret_cast<LRESULT>(Open(Param<ICOPEN>(m.lParam2)));
}

LRESULT OnClose(const Message& m) {
  // Closing without an instance does nothing and still succeeds.
  if (m.instance != nullptr) Close(m.instance);
  return 1;
}

// The driver is about to be unloaded: no frame thread may outlive it.
LRESULT OnFree(const Message&) {
  StopFrameThreads();
  return 1;
}

// The dialog may change the options of the next stream: its size questions read them anew.
void ConfigureFor(const Message& m) {
  Configure(Window(m.lParam1));
  if (m.instance != nullptr) m.instance->DropStreamSizeOptions();
}

LRESULT OnDrvConfigure(const Message& m) {
  ConfigureFor(m);
  return DRVCNF_OK;
}

LRESULT OnIcmConfigure(const Message& m) {
  // A query gets the same ICERR_OK without a window being shown, and that answer means the dialog
  // exists.
  if (m.lParam1 != kQueryOnly) ConfigureFor(m);
  return ICERR_OK;
}

LRESULT OnAbout(const Message& m) {
  if (m.lParam1 != kQueryOnly) About(Window(m.lParam1));
  return ICERR_OK;
}

LRESULT OnDecompressExQuery(const Message& m) {
  const ICDECOMPRESSEX* record = Param<ICDECOMPRESSEX>(m.lParam1);
  // The headers are read out of the record next, so a null record must be answered first.
  if (record == nullptr) return ICERR_BADFORMAT;
  // The rectangles are ignored: the codec only delivers whole frames.
  return DecompressQuery(record->lpbiSrc, record->lpbiDst, OptionsOf(m));
}

// The quality goes out through the pointer in lParam1, while the return value carries only the
// status.
LRESULT OnGetDefaultQuality(const Message& m) {
  DWORD* quality = Param<DWORD>(m.lParam1);
  if (quality == nullptr) return ICERR_UNSUPPORTED;
  *quality = 7500;
  return ICERR_OK;
}

struct MessageRow {
  UINT message;
  MessageHandler handler;
};

// Lookup takes the first matching row, so a second row for the same message would never run;
// otherwise the order is free. The inline handlers must stay without captures and return exactly
// LRESULT, or they no longer convert to MessageHandler. That is why the palette row spells out its
// return type.
constexpr MessageRow kMessageTable[] = {
    {DRV_LOAD, Answer1},
    {DRV_ENABLE, Answer1},
    {DRV_OPEN, OnOpen},
    {DRV_CLOSE, OnClose},
    {DRV_DISABLE, Answer1},
    {DRV_FREE, OnFree},
    {DRV_CONFIGURE, OnDrvConfigure},
    {DRV_QUERYCONFIGURE, Answer1},
    {DRV_INSTALL, Answer1},
    {DRV_REMOVE, Answer1},
    {ICM_COMPRESS_GET_FORMAT,
     [](const Message& m) {
       return CompressGetFormat(m.instance, Header(m.lParam1), Header(m.lParam2));
     }},
    {ICM_COMPRESS_GET_SIZE,
     [](const Message& m) {
       return CompressGetSize(m.instance, Header(m.lParam1), Header(m.lParam2));
     }},
    {ICM_COMPRESS_QUERY,
     [](const Message& m) {
       return CompressQuery(Header(m.lParam1), Header(m.lParam2), OptionsOf(m));
     }},
    {ICM_COMPRESS_BEGIN,
     [](const Message& m) {
       return CompressBegin(m.instance, Header(m.lParam1), Header(m.lParam2));
     }},
    {ICM_COMPRESS,
     [](const Message& m) { return Compress(m.instance, Param<ICCOMPRESS>(m.lParam1)); }},
    {ICM_COMPRESS_END, [](const Message& m) { return CompressEnd(m.instance); }},
    {ICM_DECOMPRESS_GET_FORMAT,
     [](const Message& m) {
       return DecompressGetFormat(Header(m.lParam1), Header(m.lParam2), OptionsOf(m));
     }},
    {ICM_DECOMPRESS_QUERY,
     [](const Message& m) {
       return DecompressQuery(Header(m.lParam1), Header(m.lParam2), OptionsOf(m));
     }},
    {ICM_DECOMPRESS_BEGIN,
     [](const Message& m) {
       return DecompressBegin(m.instance, Header(m.lParam1), Header(m.lParam2));
     }},
    {ICM_DECOMPRESS,
     [](const Message& m) { return Decompress(m.instance, Param<ICDECOMPRESS>(m.lParam1)); }},
    {ICM_DECOMPRESS_END, [](const Message& m) { return DecompressEnd(m.instance); }},
    {ICM_DECOMPRESS_GET_PALETTE, [](const Message&) -> LRESULT { return ICERR_BADFORMAT; }},
    {ICM_DECOMPRESSEX_QUERY, OnDecompressExQuery},
    // The codec keeps no state a host could save: the state is empty.
    {ICM_GETSTATE, Answer0},
    {ICM_SETSTATE, Answer0},
    {ICM_GETINFO, [](const Message& m) { return GetInfo(Param<ICINFO>(m.lParam1), m.lParam2); }},
    {ICM_CONFIGURE, OnIcmConfigure},
    {ICM_ABOUT, OnAbout},
    {ICM_GETDEFAULTQUALITY, OnGetDefaultQuality},
};

}  // namespace
}  // namespace vintrels

// The host's single way in, with C linkage so that its name is not mangled. A message without a
// row takes one of two ways out: codec messages are reported as unsupported, and lower numbers go
// on to the platform with all their original arguments, the driver handle included, which nothing
// else here uses.
extern "C" LRESULT VINTRELS_DRIVER_CALL DriverProc(DWORD_PTR driverId, HDRVR driver,
                                                   UINT message, LPARAM lParam1,
                                                   LPARAM lParam2) {
  using namespace vintrels;
  // The id is the value OnOpen returned, turned back into a pointer without a check.
  const Message m = {reinterpret_cast<CodecInstance*>(driverId), lParam1, lParam2};
  for (const MessageRow& row : kMessageTable) {
    if (row.message == message) return row.handler(m);
  }
  // Codec messages start at ICM_USER; below it the platform's default driver answer applies.
  if (message >= ICM_USER) return ICERR_UNSUPPORTED;
  return platform::DefaultDriverProc(driverId, driver, message, lParam1, lParam2);
}
