// PCI configuration space: functions addressed by (bus, device, function),
// reached through an ECAM window in memory space and through the legacy
// ports 0xCF8/0xCFC.
//
// Chosen where the hardware is not described:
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
#include <string>
#include <tuple>

#include "orlix/model/Bus.h"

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
};

// A function whose configuration space is plain storage: reads return what
// was stored, writes store, little-endian. Devices derive from it and
// override what their registers do differently.
class PciConfigSpace : public PciFunction {
 public:
  static constexpr uint16_t kRegHeaderType = 0x0E;  // bits 6:0 the layout of 0x10-0x3F
  static constexpr uint8_t kHeaderType1 = 0x01;     // PCI-to-PCI bridge

  PciConfigSpace() { space_.fill(0); }
  PciConfigSpace(uint16_t vendor_id, uint16_t device_id);

  uint32_t ConfigRead(uint16_t reg, unsigned width) override { return Get(reg, width); }
  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override {
    Set(reg, width, value);
  }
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

 private:
  std::array<uint8_t, kPciConfigSize> space_;
};

// Routes configuration accesses to the functions present.
class PciConfig {
 public:
  void Attach(PciAddress address, PciFunction& function) { functions_[address] = &function; }
  void Detach(PciAddress address) { functions_.erase(address); }
  PciFunction* At(PciAddress address) const;

  uint32_t Read(PciAddress address, uint16_t reg, unsigned width);
  void Write(PciAddress address, uint16_t reg, unsigned width, uint32_t value);
  // "B0:D31:F0 0xF0 RCBA: ...", or what an absent function does.
  std::string Describe(PciAddress address, const DeviceAccess& access) const;

 private:
  std::map<PciAddress, PciFunction*> functions_;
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
  void SetAddressRegister(uint32_t value) { address_ = value; }

 private:
  bool Decode(uint16_t offset, unsigned width, PciAddress& where, uint16_t& reg) const;

  PciConfig& config_;
  uint32_t address_ = 0;
};

}  // namespace orlix::model
