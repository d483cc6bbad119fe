// PCI configuration space: functions addressed by (bus, device, function),
// reached through an ECAM window in memory space and through the legacy
// ports 0xCF8/0xCFC; and the PCI bus's share of I/O and memory space.
//
// Honoured:
// - Bus 0 is the root's: its functions answer configuration cycles
//   directly. A function on another bus is reached only through a chain of
//   PCI-to-PCI bridges from bus 0, each of which passes the cycle on
//   (PciFunction::ForwardsBus: in D0, the bus within [secondary,
//   subordinate]); the bridge whose secondary bus it is delivers it. An
//   unreached function reads all ones and ignores writes, like an absent
//   one.
// - An I/O or memory access that nothing else on the board claims goes to
//   bus 0 (DecodeIo, DecodeMemory): a function answers what it decodes
//   itself; a bridge that forwards the address (its window, decode enable
//   and D0) passes it to the functions of its secondary bus, and so on
//   down. Nothing answers: all ones, the write lost.
// - A power-management control/status register where a test places one
//   (PciConfigSpace::SetPmRegister): bits 1:0 the power state, bit 3
//   No_Soft_Reset (read-only, as the test presets it). A function outside
//   D0 decodes no I/O or memory and a bridge outside D0 forwards nothing;
//   configuration cycles to the function itself are answered in every
//   state. A write that takes the function from D3hot to D0 with
//   No_Soft_Reset clear resets it (PciConfigSpace::SoftReset: command
//   register and BARs back to their defaults).
// - Recovery from D3hot: for 10 ms of the board's time (Clock.h) after the
//   write that takes a function from D3hot to D0, the function may not
//   answer, as the PCI power-management rules give it that long: it reads
//   all ones, takes no write, decodes and forwards nothing, and counts each
//   configuration cycle that reached it meanwhile (EarlyAccesses).
//
// Chosen where the hardware is not described:
// - A function's bus is the one it is attached at, as an earlier stage
//   numbered the buses, and the bus behind a bridge is the one its
//   secondary bus number names, for every kind of cycle: a bridge numbered
//   elsewhere, or with secondary bus 0, leaves its functions behind. A bridge
//   passes nothing on to a bus that is not above its own.
// - A function that is not present reads all ones; writes to it vanish.
// - A function's space is 4 KiB; through 0xCF8/0xCFC only its first 256
//   bytes are reachable (bits 7:2 of the address register, no extended bits).
// - Only a 32-bit access at 0xCF8 reaches the address register (it reads
//   back as written); narrower accesses to 0xCF8-0xCFB read all ones and
//   vanish. 0xCFC-0xCFF are the data lanes of the dword the address register
//   selects, active only while its bit 31 is set (all ones / vanish if not).
// - ECAM: offset bits 27:20 bus, 19:15 device, 14:12 function, 11:0
//   register; an 8-byte access is two 4-byte accesses, low half first.
//
// Descriptions name a function "B0:D31:F0" and its registers as the function
// describes them; a plain function names the standard header fields.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "orlix/model/Bus.h"
#include "orlix/model/Clock.h"

namespace orlix::model {

struct PciAddress {
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  bool operator<(const PciAddress& o) const {
    return std::tie(bus, device, function) < std::tie(o.bus, o.device, o.function);
  }
  bool operator==(const PciAddress& o) const {
    return bus == o.bus && device == o.device && function == o.function;
  }
};

constexpr uint32_t kPciConfigSize = 4096;

// "B0:D31:F0".
std::string ToString(const PciAddress& address);

class PciFunction {
 public:
  virtual ~PciFunction() = default;
  // reg is the byte offset in the function's space; width is 1, 2 or 4 and
  // the access never crosses the end of the space.
  virtual uint32_t ConfigRead(uint16_t reg, unsigned width) = 0;
  virtual void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) = 0;
  // The register(s) an access reaches (access.offset is reg) and what the
  // value means there: "0xF0 RCBA: root complex block at 0xFED1C000".
  virtual std::string Describe(const DeviceAccess& access) const = 0;

  // What the function answers in I/O and memory space itself, as its
  // registers stand now; nothing by default.
  virtual Claim<PortDevice, uint16_t> DecodeIo(uint16_t) { return {}; }
  virtual Claim<MmioDevice, uint64_t> DecodeMemory(uint64_t) { return {}; }
  // A bridge's forwarding from its primary side to its secondary bus; a
  // function that is no bridge forwards nothing.
  virtual std::optional<uint8_t> SecondaryBus() const { return std::nullopt; }
  // The board's time, given when the function is attached; a function
  // whose answers depend on time keeps it.
  virtual void UseClock(const Clock*) {}
  // Whether a configuration cycle gets an answer now, and what is told of
  // one that does not (a function still recovering from D3hot).
  virtual bool Answers() const { return true; }
  virtual void Unanswered() {}
  virtual bool ForwardsBus(uint8_t) const { return false; }
  virtual bool ForwardsIo(uint16_t) const { return false; }
  virtual bool ForwardsMemory(uint64_t) const { return false; }
};

// A function whose configuration space is plain storage: reads return what
// was stored, writes store, little-endian. Devices derive from it and
// override what their registers do differently.
//
// The power-management control/status register, where a test places one:
// power state in bits 1:0, No_Soft_Reset in bit 3 (read-only), the rest
// storage. No capability list: the firmware's PCI path names the register's
// offset directly.
class PciConfigSpace : public PciFunction {
 public:
  static constexpr uint16_t kRegCommand = 0x04;
  static constexpr uint16_t kRegHeaderType = 0x0E;  // bits 6:0 the layout of 0x10-0x3F
  static constexpr uint8_t kHeaderType1 = 0x01;     // PCI-to-PCI bridge
  static constexpr uint16_t kIoDecode = 0x01;       // of the command register
  static constexpr uint16_t kMemoryDecode = 0x02;
  static constexpr uint16_t kPowerState = 0x0003;   // of the PM control/status register
  static constexpr uint8_t kD0 = 0;
  static constexpr uint8_t kD3hot = 3;
  static constexpr uint16_t kNoSoftReset = 0x0008;
  static constexpr uint64_t kD3hotRecoveryNs = 10'000'000;

  PciConfigSpace() { space_.fill(0); }
  PciConfigSpace(uint16_t vendor_id, uint16_t device_id);

  uint32_t ConfigRead(uint16_t reg, unsigned width) override { return Get(reg, width); }
  // Storage, but for the PM register's No_Soft_Reset bit and the reset on
  // the way from D3hot to D0.
  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override;
  // The fields of the standard (type 0) header an access covers, by name;
  // beyond the header, the register number.
  std::string Describe(const DeviceAccess& access) const override;

  // Untraced access for tests and devices.
  uint32_t Get(uint16_t reg, unsigned width) const;
  void Set(uint16_t reg, unsigned width, uint32_t value);
  uint8_t Get8(uint16_t reg) const { return static_cast<uint8_t>(Get(reg, 1)); }
  uint16_t Get16(uint16_t reg) const { return static_cast<uint16_t>(Get(reg, 2)); }
  uint32_t Get32(uint16_t reg) const { return Get(reg, 4); }
  void Set8(uint16_t reg, uint8_t v) { Set(reg, 1, v); }
  void Set16(uint16_t reg, uint16_t v) { Set(reg, 2, v); }
  void Set32(uint16_t reg, uint32_t v) { Set(reg, 4, v); }

  uint16_t Command() const { return Get16(kRegCommand); }
  // Places the PM register at offset (untraced) in a power state.
  void SetPmRegister(uint16_t offset, uint8_t power_state, bool no_soft_reset = false);
  uint16_t PmRegister() const { return pm_register_; }
  // D0 when there is no PM register.
  uint8_t PowerState() const { return pm_register_ ? static_cast<uint8_t>(Get16(pm_register_) & kPowerState) : kD0; }
  unsigned SoftResets() const { return soft_resets_; }

  void UseClock(const Clock* clock) override { clock_ = clock; }
  // Still within the recovery time of its last change from D3hot to D0.
  bool Recovering() const { return clock_ != nullptr && clock_->Now() < ready_at_; }
  bool Answers() const override { return !Recovering(); }
  void Unanswered() override { ++early_accesses_; }
  // Configuration cycles that reached it while it was recovering.
  unsigned EarlyAccesses() const { return early_accesses_; }
  // In D0 and recovered: only then does it decode or forward.
  bool Operational() const { return PowerState() == kD0 && !Recovering(); }

 protected:
  // What the reset on the way from D3hot to D0 puts back: the command
  // register here; a device adds its BARs.
  virtual void SoftReset() { Set16(kRegCommand, 0); }

 private:
  std::array<uint8_t, kPciConfigSize> space_;
  uint16_t pm_register_ = 0;
  unsigned soft_resets_ = 0;
  const Clock* clock_ = nullptr;
  uint64_t ready_at_ = 0;
  unsigned early_accesses_ = 0;
};

// Routes configuration accesses to the functions present and reached, and
// I/O and memory accesses down the bridges.
class PciConfig {
 public:
  // The board's time, which functions attached from now on are given.
  void UseClock(const Clock* clock) { clock_ = clock; }
  void Attach(PciAddress address, PciFunction& function) {
    functions_[address] = &function;
    function.UseClock(clock_);
  }
  void Detach(PciAddress address) { functions_.erase(address); }
  PciFunction* At(PciAddress address) const;
  // Whether a configuration cycle from the root gets to bus now.
  bool Reaches(uint8_t bus) const;

  uint32_t Read(PciAddress address, uint16_t reg, unsigned width);
  void Write(PciAddress address, uint16_t reg, unsigned width, uint32_t value);
  // "B0:D31:F0 0xF0 RCBA: ...", or what an absent or unreached function
  // does.
  std::string Describe(PciAddress address, const DeviceAccess& access) const;

  // The function that answers an I/O or memory address now, found from
  // bus 0 down.
  Claim<PortDevice, uint16_t> DecodeIo(uint16_t port) const { return DecodeIoOn(0, port); }
  Claim<MmioDevice, uint64_t> DecodeMemory(uint64_t address) const { return DecodeMemoryOn(0, address); }

 private:
  bool ReachesFrom(uint8_t at, uint8_t bus) const;
  Claim<PortDevice, uint16_t> DecodeIoOn(uint8_t bus, uint16_t port) const;
  Claim<MmioDevice, uint64_t> DecodeMemoryOn(uint8_t bus, uint64_t address) const;

  std::map<PciAddress, PciFunction*> functions_;
  const Clock* clock_ = nullptr;
};

// The memory-mapped configuration window (ECAM).
class EcamWindow : public MmioDevice {
 public:
  static constexpr uint64_t kDefaultBase = 0x80000000;
  static constexpr uint64_t kSize = 256ull << 20;

  explicit EcamWindow(PciConfig& config) : config_(config) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  // "ECAM B0:D31:F0 0xF0 RCBA: ...".
  std::string Describe(const DeviceAccess& access) const override;

 private:
  PciConfig& config_;
};

// The legacy configuration mechanism at 0xCF8 (address) / 0xCFC (data).
class LegacyConfigPorts : public PortDevice {
 public:
  static constexpr uint16_t kBase = 0xCF8;
  static constexpr uint32_t kSize = 8;
  static constexpr uint32_t kEnable = 0x80000000;

  explicit LegacyConfigPorts(PciConfig& config) : config_(config) {}
  uint32_t PortRead(uint16_t offset, unsigned width) override;
  void PortWrite(uint16_t offset, unsigned width, uint32_t value) override;
  // "PCI config address: B0:D31:F0 0x80, enabled", "PCI config data B0:D31:F0
  // 0x80 I/O decode ranges: ...".
  std::string Describe(const DeviceAccess& access) const override;

  uint32_t AddressRegister() const { return address_; }

 private:
  bool Decode(uint16_t offset, unsigned width, PciAddress& where, uint16_t& reg) const;

  PciConfig& config_;
  uint32_t address_ = 0;
};

}  // namespace orlix::model
