#include "orlix/model/LpcBridge.h"

namespace orlix::model {

namespace {
constexpr uint16_t kIntelVendorId = 0x8086;
constexpr uint16_t kLpcDeviceId = 0x8D44;

bool Touches(uint16_t reg, unsigned width, uint16_t target, unsigned target_width) {
  return reg < target + target_width && target < reg + width;
}
}  // namespace

LpcBridge::LpcBridge() : PciConfigSpace(kIntelVendorId, kLpcDeviceId) {}

void LpcBridge::SetRcba(uint32_t value) {
  Set32(kRegRcba, value);
  if (rcba_listener_) rcba_listener_(value);
}

void LpcBridge::ConfigWrite(uint16_t reg, unsigned width, uint32_t value) {
  PciConfigSpace::ConfigWrite(reg, width, value);
  if (Touches(reg, width, kRegIoDecode, 2)) ++io_decode_writes_;
  if (Touches(reg, width, kRegIoEnables, 2)) ++io_enable_writes_;
  if (Touches(reg, width, kRegRcba, 4) && rcba_listener_) rcba_listener_(Rcba());
}

}  // namespace orlix::model
