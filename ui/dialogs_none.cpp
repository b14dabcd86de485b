// Without a window system there is nothing to show: both dialogs answer as if closed at once.
#if !defined(_WIN32)

#include "ui/dialogs.h"

namespace vintrels {

LRESULT Configure(HWND owner) {
  (void)owner;
  return ICERR_OK;
}

LRESULT About(HWND owner) {
  (void)owner;
  return ICERR_OK;
}

}  // namespace vintrels

#endif
