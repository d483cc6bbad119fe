/*
 * Models the LPC bridge's configuration registers and decides which I/O ports are passed on to the
 * LPC devices. One decode register places the ranges and the other enables them; Ranges, Forwards
 * and DecodeIo read both afresh on each lookup, so a configuration write takes effect at once.
 * DescribeUndecoded explains why a port in a range got no answer. A write to RCBA has its reserved
 * bits cleared before the listener, if one is set, hears the new base.
 */
#include "orlix/model/LpcBridge.h"

#include <iterator>

namespace orlix::model {

namespace {
constexpr uint16_t kIntelVendorId = 0x8086;
constexpr uint16_t kLpcDeviceId = 0x8D44;

// Half-open overlap test: a 4-byte access at 0x80 touches a 2-byte register at 0x82, because 0x80
// < 0x84 and 0x82 < 0x84.
bool Touches(uint16_t reg, unsigned width, uint16_t target, unsigned target_width) {
  return reg < target + target_width && target < reg + width;
}

// The COM ranges a 3-bit field of the I/O decode register selects.
const char* const kComRanges[] = {"0x3F8", "0x2F8", "0x220", "0x228", "0x238", "0x2E8", "0x338", "0x3E8"};
// Must keep the order of kComRanges, or the text would name another range than the one decoded;
// the assertion below compares only the lengths.
constexpr uint16_t kComBases[] = {0x3F8, 0x2F8, 0x220, 0x228, 0x238, 0x2E8, 0x338, 0x3E8};
static_assert(std::size(kComRanges) == std::size(kComBases));
const char* const kLptRanges[] = {"0x378", "0x278", "0x3BC", "reserved"};

// For example 0x1010 gives COM A 0x3F8 (field 0), COM B 0x2F8 (field 1), LPT 0x378 and, with bit
// 12 set, FDD 0x370.
std::string DecodeRanges(uint16_t value) {
  return HexText(LpcBridge::kRegIoDecode) + " I/O decode ranges: COM A " + kComRanges[value & 7] + ", COM B " +
         kComRanges[(value >> 4) & 7] + ", LPT " + kLptRanges[(value >> 8) & 3] + ", FDD " +
         ((value & 0x1000) != 0 ? "0x370" : "0x3F0");
}

std::string EnabledRanges(uint16_t value) {
  return HexText(LpcBridge::kRegIoEnables) + " I/O enables: " +
         SetBits(value, {{0x0001, "COM A"},
                         {0x0002, "COM B"},
                         {0x0004, "LPT"},
                         {0x0008, "FDD"},
                         {0x0100, "game 0x200"},
                         {0x0200, "game 0x208"},
                         {0x0400, "KBC 0x60/0x64"},
                         {0x0800, "microcontroller 0x62/0x66"},
                         {0x1000, "Super I/O 0x2E/0x2F"},
                         {0x2000, "Super I/O 0x4E/0x4F"}});
}

std::string Base(uint16_t reg, const char* name, uint32_t value, const char* what) {
  std::string text = HexText(reg) + " " + name + ": ";
  // Bit 0 is a flag beside the address, so a value of 1 still counts as base 0 and is reported as
  // "bit 0 set".
  if ((value & ~1u) == 0) {
    text += std::string("0, no ") + what;
  } else {
    text += std::string(what) + " at " + HexText(value & ~1u, 8);
  }
  return text + ((value & 1u) != 0 ? ", bit 0 set" : ", bit 0 clear");
}

}  // namespace

std::string LpcBridge::Describe(const DeviceAccess& access) const {
  const auto reg = static_cast<uint16_t>(access.offset);
  const auto value = static_cast<uint32_t>(access.value);
  std::string text;
  if (reg == kRegAcpiBase && access.width == 4) {
    text = Base(reg, "ACPI base", value, "PM/ACPI I/O");
  } else if (reg == kRegGpioBase && access.width == 4) {
    text = Base(reg, "GPIO base", value, "GPIO I/O");
  } else if (reg == kRegRcba && access.width == 4) {
    text = Base(reg, "RCBA", value, "root complex block");
  } else if (reg == kRegIoDecode && access.width == 2) {
    text = DecodeRanges(static_cast<uint16_t>(value));
  } else if (reg == kRegIoEnables && access.width == 2) {
    text = EnabledRanges(static_cast<uint16_t>(value));
  } else if (reg == kRegIoDecode && access.width == 4) {
    // A dword access covers both registers: the ranges are in the low half and the enables in the
    // high half.
    text = DecodeRanges(static_cast<uint16_t>(value)) + "; " + EnabledRanges(static_cast<uint16_t>(value >> 16));
  } else {
    text = PciConfigSpace::Describe(access);
  }
  return "LPC " + text;
}

LpcBridge::LpcBridge() : PciConfigSpace(kIntelVendorId, kLpcDeviceId) {}

std::array<LpcBridge::IoRange, 4> LpcBridge::Ranges() const {
  const uint16_t ranges = IoDecodeRanges();
  // The floppy range skips its seventh port (0x376 / 0x3F6, an IDE port).
  const uint16_t fdd = (ranges & kFdd370) != 0 ? 0x370 : 0x3F0;
  // Only these entries are ever forwarded; a port outside them is refused whatever the other
  // enable bits say. Both FDD pieces share one enable bit.
  return {IoRange{"COM A", kComBases[(ranges >> kComAShift) & 7], kComSize, kEnableComA},
          IoRange{"COM B", kComBases[(ranges >> kComBShift) & 7], kComSize, kEnableComB},
          IoRange{"FDD", fdd, 6, kEnableFdd},
          IoRange{"FDD", static_cast<uint16_t>(fdd + 7), 1, kEnableFdd}};
}

bool LpcBridge::Forwards(uint16_t port) const {
  for (const IoRange& r : Ranges()) {
    // The search goes on past a disabled match, since COM A and COM B can be set to the same base
    // and either enable is then enough.
    if (r.Holds(port) && (IoEnables() & r.enable) != 0) return true;
  }
  return false;
}

Claim<PortDevice, uint16_t> LpcBridge::DecodeIo(uint16_t port) const {
  if (!Forwards(port)) return {};
  for (LpcDevice* d : lpc_devices_) {
    const Claim<PortDevice, uint16_t> c = d->DecodeLpc(port);
    if (c.device) return c;
  }
  return {};
}

std::string LpcBridge::DescribeUndecoded(uint16_t port, bool write) const {
  for (const IoRange& r : Ranges()) {
    if (!r.Holds(port)) continue;
    std::string text = std::string("LPC ") + r.name + " range " + HexText(r.base, 3) + "-" +
                       HexText(r.base + r.size - 1u, 3);
    if ((IoEnables() & r.enable) == 0) {
      // Finds the number of the lowest set bit for the text, so a mask of 0x0008 gives bit 3. The
      // loop ends only if the mask is not zero.
      unsigned bit = 0;
      while (((r.enable >> bit) & 1) == 0) ++bit;
      text += ", decode off (0x82 bit " + std::to_string(bit) + " clear)";
    } else {
      text += ", no LPC device answers";
    }
    return text + ": " + (write ? "the write is lost" : "reads all ones");
  }
  return DescribeUnclaimed(write);
}

void LpcBridge::SetRcba(uint32_t value) {
  Set32(kRegRcba, value & ~kRcbaReserved);
  if (rcba_listener_) rcba_listener_(Rcba());
}

void LpcBridge::ConfigWrite(uint16_t reg, unsigned width, uint32_t value) {
  // The base class stores the bytes first, so a partial write is merged into the whole RCBA dword
  // before it is masked. The listener comes last and sees the final value.
  PciConfigSpace::ConfigWrite(reg, width, value);
  if (Touches(reg, width, kRegRcba, 4)) Set32(kRegRcba, Get32(kRegRcba) & ~kRcbaReserved);
  if (Touches(reg, width, kRegIoDecode, 2)) ++io_decode_writes_;
  if (Touches(reg, width, kRegRcba, 4) && rcba_listener_) rcba_listener_(Rcba());
}

}  // namespace orlix::model
