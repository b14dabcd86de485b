/*
 * Fills the host's ICINFO record with the codec's type, handler, versions and names.
 */
#include "driver/codec_info.h"

#include "platform/platform.h"
#include "product_version.h"

namespace vintrels {

static_assert(sizeof(ICINFO) == 568, "hosts pass the 568-byte record of the platform");

LRESULT GetInfo(ICINFO* info, LPARAM size) {
  constexpr LRESULT kInfoSize = sizeof(ICINFO);
  // Comes before the size check, so a query without a record gets 568 whatever size it passes.
  if (info == nullptr) return kInfoSize;
  // A size of 567 leaves the record untouched; a larger one is accepted.
  if (size < kInfoSize) return 0;
  info->dwSize = sizeof(ICINFO);
  info->fccType = FOURCC_VIDC;
  info->fccHandler = FOURCC_QVNT;
  info->dwFlags = 0;  // no optional capabilities
  info->dwVersion = 0x20001;
  info->dwVersionICM = ICVERSION;
  // szDriver belongs to the compression manager.
  platform::AnsiToWide("Vintrels", info->szName, sizeof info->szName / sizeof info->szName[0]);
  platform::AnsiToWide(VINTRELS_DESCRIPTION, info->szDescription,
                       sizeof info->szDescription / sizeof info->szDescription[0]);
  return kInfoSize;
}

}  // namespace vintrels
