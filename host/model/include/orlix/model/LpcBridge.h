// The PCH's LPC bridge, bus 0 device 31 function 0.
//
// Honoured: registers 0x40 (PM/ACPI I/O base), 0x48 (GPIO base) and 0xF0
// (root complex base, RCBA) hold whatever value a test sets, 0 and 1
// included; bit 0 of each is a flag that the model does not interpret.
// Registers 0x80 (16-bit I/O decode ranges) and 0x82 (16-bit I/O enables)
// keep what is written to them, count the writes and decide which port
// ranges reach the LPC bus: COM A and COM B (8 ports each, at the base that
// bits 2:0 and 6:4 of 0x80 select, enabled by bits 0 and 1 of 0x82) and the
// floppy range (0x370-0x375 and 0x377 with 0x80 bit 12 set, else
// 0x3F0-0x3F5 and 0x3F7, enabled by bit 3), which carries the Super I/O's
// configuration ports. Both registers are 0 at reset: nothing is decoded.
// A port in an enabled range goes to the LPC devices attached
// (AttachLpcDevice) and to nothing else; where none of them answers, or
// where the range is not enabled, a read floats (all ones) and a write is
// lost.
//
// Chosen where the hardware is not described: the rest of the space is
// plain storage; vendor 0x8086, device 0x8D44. The other enables of 0x82
// (LPT, game ports, keyboard controller, microcontroller, the Super I/O
// configuration pairs 0x2E/0x2F and 0x4E/0x4F) are stored and described,
// but no device of this board sits behind them, so their ports float
// either way. A write to 0xF0 moves the root complex block (the board
// listens through SetRcbaListener).
//
// Descriptions decode 0x40, 0x48 and 0xF0 (base and flag bit), 0x80 (the
// ranges each field selects) and 0x82 (the ranges enabled), by their names
// in the PCH's documentation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orlix/model/Bus.h"
#include "orlix/model/Pci.h"

namespace orlix::model {

// A device on the LPC bus: it answers the I/O cycles that the LPC bridge
// forwards and that fall in its own ranges.
class LpcDevice {
 public:
  virtual ~LpcDevice() = default;
  // The device (this one, or one of its functions) that answers port now.
  virtual Claim<PortDevice, uint16_t> DecodeLpc(uint16_t port) = 0;
};

class LpcBridge : public PciConfigSpace {
 public:
  static constexpr PciAddress kAddress{0, 31, 0};
  static constexpr uint16_t kRegAcpiBase = 0x40;
  static constexpr uint16_t kRegGpioBase = 0x48;
  static constexpr uint16_t kRegRcba = 0xF0;
  // The block is 16 KiB aligned: bits 13:1 of 0xF0 are reserved and read 0,
  // whatever is written or set there.
  static constexpr uint32_t kRcbaReserved = 0x00003FFE;
  static constexpr uint16_t kRegIoDecode = 0x80;
  static constexpr uint16_t kRegIoEnables = 0x82;
  // Fields of 0x80 and bits of 0x82.
  static constexpr unsigned kComAShift = 0;  // 3-bit COM A range select
  static constexpr unsigned kComBShift = 4;  // 3-bit COM B range select
  static constexpr uint16_t kFdd370 = 0x1000;
  static constexpr uint16_t kEnableComA = 0x0001;
  static constexpr uint16_t kEnableComB = 0x0002;
  static constexpr uint16_t kEnableFdd = 0x0008;
  static constexpr uint16_t kEnableKbc = 0x0400;
  static constexpr uint32_t kComSize = 8;

  // One range 0x80 places, and the bit of 0x82 that enables it.
  struct IoRange {
    const char* name;
    uint16_t base;
    uint16_t size;
    uint16_t enable;
    bool Holds(uint16_t port) const { return port >= base && static_cast<unsigned>(port - base) < size; }
  };

  LpcBridge();

  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override;
  // "0xF0 RCBA: root complex block at 0xFED1C000, bit 0 set".
  std::string Describe(const DeviceAccess& access) const override;

  // Settable base registers (untraced).
  void SetAcpiBase(uint32_t value) { Set32(kRegAcpiBase, value); }
  void SetGpioBase(uint32_t value) { Set32(kRegGpioBase, value); }
  void SetRcba(uint32_t value);
  uint32_t Rcba() const { return Get32(kRegRcba); }

  // Captured decode set-up.
  uint16_t IoDecodeRanges() const { return Get16(kRegIoDecode); }
  uint16_t IoEnables() const { return Get16(kRegIoEnables); }
  unsigned IoDecodeWrites() const { return io_decode_writes_; }
  // Untraced, not counted: the decode as an earlier stage left it.
  void SetIoDecode(uint16_t ranges, uint16_t enables) {
    Set16(kRegIoDecode, ranges);
    Set16(kRegIoEnables, enables);
  }

  // The LPC side.
  void AttachLpcDevice(LpcDevice& device) { lpc_devices_.push_back(&device); }
  // The ranges 0x80 places now, enabled or not (the floppy range in two).
  std::array<IoRange, 4> Ranges() const;
  // Whether port goes to LPC now.
  bool Forwards(uint16_t port) const;
  // The LPC device that answers port; none when the port does not go to
  // LPC or no LPC device answers there.
  Claim<PortDevice, uint16_t> DecodeIo(uint16_t port) const;
  // "LPC COM A range 0x3F8-0x3FF, decode off (0x82 bit 0 clear): reads all
  // ones", or the bus's own text for a port in no range.
  std::string DescribeUndecoded(uint16_t port, bool write) const;

  void SetRcbaListener(std::function<void(uint32_t)> listener) { rcba_listener_ = std::move(listener); }

 private:
  unsigned io_decode_writes_ = 0;
  std::function<void(uint32_t)> rcba_listener_;
  std::vector<LpcDevice*> lpc_devices_;
};

}  // namespace orlix::model
