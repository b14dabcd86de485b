// One open of the codec through DriverProc, as a host holds it. Free of any test framework,
// so the unit tests and the fuzz harnesses share it.
#pragma once

#include "driver/driver_proc.h"
#include "platform/vfw_records.h"

namespace vintrels::testing {

template <class T>
LPARAM P(T* pointer) {
  return reinterpret_cast<LPARAM>(pointer);
}

// Opened with an ICOPEN record of type "vidc", closed with the object.
class Codec {
 public:
  Codec() {
    ICOPEN open = {};
    open.dwSize = sizeof open;
    open.fccType = FOURCC_VIDC;
    id_ = static_cast<DWORD_PTR>(DriverProc(0, nullptr, DRV_OPEN, 0, P(&open)));
  }
  ~Codec() { DriverProc(id_, nullptr, DRV_CLOSE, 0, 0); }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  DWORD_PTR id() const { return id_; }
  bool ok() const { return id_ != 0; }
  LRESULT Send(UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) const {
    return DriverProc(id_, nullptr, message, lParam1, lParam2);
  }

 private:
  DWORD_PTR id_ = 0;
};

}  // namespace vintrels::testing
