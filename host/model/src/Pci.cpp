/*
 * Carries configuration accesses, and the decoding of I/O ports and memory addresses, to the
 * functions of a modelled PCI tree. The ECAM window and the legacy ports each turn an access into
 * a function address and a register, then hand it to PciConfig, which checks that the function
 * exists, is reached through the bridges and answers. PciConfigSpace stores the register bytes and
 * reacts to power-state writes. Only the legacy path needs an order of calls: the address register
 * must be loaded and enabled before the data ports reach anything.
 */
#include "orlix/model/Pci.h"

#include <cstdio>

namespace orlix::model {

std::string ToString(const PciAddress& address) {
  char text[24];
  std::snprintf(text, sizeof text, "B%u:D%u:F%u", address.bus, address.device, address.function);
  return text;
}

namespace {

struct HeaderField {
  uint16_t reg;
  unsigned size;
  const char* name;
};

// The standard header: its first 16 bytes, then the rest by header type.
constexpr HeaderField kCommonHeader[] = {
    {0x00, 2, "vendor ID"},       {0x02, 2, "device ID"},     {0x04, 2, "command"},
    {0x06, 2, "status"},          {0x08, 1, "revision ID"},   {0x09, 3, "class code"},
    {0x0C, 1, "cache line size"}, {0x0D, 1, "latency timer"}, {0x0E, 1, "header type"},
    {0x0F, 1, "BIST"},
};
constexpr HeaderField kType0Header[] = {
    {0x10, 4, "BAR0"}, {0x14, 4, "BAR1"}, {0x18, 4, "BAR2"}, {0x1C, 4, "BAR3"},
    {0x20, 4, "BAR4"}, {0x24, 4, "BAR5"}, {0x28, 4, "CardBus CIS pointer"},
    {0x2C, 2, "subsystem vendor ID"}, {0x2E, 2, "subsystem ID"}, {0x30, 4, "expansion ROM base"},
    {0x34, 1, "capabilities pointer"}, {0x3C, 1, "interrupt line"}, {0x3D, 1, "interrupt pin"},
    {0x3E, 1, "min grant"}, {0x3F, 1, "max latency"},
};
constexpr HeaderField kType1Header[] = {
    {0x10, 4, "BAR0"}, {0x14, 4, "BAR1"}, {0x18, 1, "primary bus"}, {0x19, 1, "secondary bus"},
    {0x1A, 1, "subordinate bus"}, {0x1B, 1, "secondary latency timer"}, {0x1C, 1, "I/O base"},
    {0x1D, 1, "I/O limit"}, {0x1E, 2, "secondary status"}, {0x20, 2, "memory base"},
    {0x22, 2, "memory limit"}, {0x24, 2, "prefetchable memory base"}, {0x26, 2, "prefetchable memory limit"},
    {0x28, 4, "prefetchable base upper 32 bits"}, {0x2C, 4, "prefetchable limit upper 32 bits"},
    {0x30, 2, "I/O base upper 16 bits"}, {0x32, 2, "I/O limit upper 16 bits"}, {0x34, 1, "capabilities pointer"},
    {0x38, 4, "expansion ROM base"}, {0x3C, 1, "interrupt line"}, {0x3D, 1, "interrupt pin"},
    {0x3E, 2, "bridge control"},
};
template <std::size_t N>
void NameFields(const HeaderField (&fields)[N], const DeviceAccess& access, std::string& names) {
  for (const HeaderField& f : fields) {
    // Two ranges overlap when each starts before the other ends, so a dword access at 0x04 names
    // both command and status, and a byte access inside a BAR still names that BAR.
    if (f.reg < access.offset + access.width && access.offset < f.reg + f.size) {
      names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
  }
}

}  // namespace

std::string PciConfigSpace::Describe(const DeviceAccess& access) const {
  std::string names;
  NameFields(kCommonHeader, access, names);
  // Bit 7 of the header type marks a multi-function device and is masked off; any layout other
  // than type 1 is named as type 0.
  if ((Get8(kRegHeaderType) & 0x7F) == kHeaderType1) {
    NameFields(kType1Header, access, names);
  } else {
    NameFields(kType0Header, access, names);
  }
  return HexText(access.offset) + " " + (names.empty() ? "register" : names);
}

PciConfigSpace::PciConfigSpace(uint16_t vendor_id, uint16_t device_id) {
  space_.fill(0);
  Set16(0x00, vendor_id);
  Set16(0x02, device_id);
}

// Assembles the bytes lowest first, as PCI lays them out. Bytes past the end of the space
// contribute zero; the all-ones answer for such accesses comes from PciConfig::Read.
uint32_t PciConfigSpace::Get(uint16_t reg, unsigned width) const {
  uint32_t value = 0;
  for (unsigned i = 0; i < width && reg + i < kPciConfigSize; ++i) {
    value |= static_cast<uint32_t>(space_[reg + i]) << (8 * i);
  }
  return value;
}

// Raw store without the power-management rules of ConfigWrite; bytes past the end are dropped.
void PciConfigSpace::Set(uint16_t reg, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && reg + i < kPciConfigSize; ++i) {
    space_[reg + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Presets the register through Set16, so choosing a power state here starts neither a soft reset
// nor a recovery time. Offset 0 would mean no such register to ConfigWrite.
void PciConfigSpace::SetPmRegister(uint16_t offset, uint8_t power_state, bool no_soft_reset) {
  pm_register_ = offset;
  const uint16_t kept = static_cast<uint16_t>(Get16(offset) & ~(kPowerState | kNoSoftReset));
  Set16(offset, static_cast<uint16_t>(kept | (power_state & kPowerState) | (no_soft_reset ? kNoSoftReset : 0)));
}

void PciConfigSpace::ConfigWrite(uint16_t reg, unsigned width, uint32_t value) {
  // Tests for overlap with the two-byte register rather than equality, so a dword write starting
  // two bytes below it, or a byte write to its upper half, is caught too.
  const bool pm = pm_register_ != 0 && reg < pm_register_ + 2 && pm_register_ < reg + width;
  const uint16_t before = pm ? Get16(pm_register_) : 0;
  Set(reg, width, value);
  if (!pm) return;
  // No-soft-reset is read-only to software: the value from before the write is put back, whatever
  // was written.
  const uint16_t after = static_cast<uint16_t>((Get16(pm_register_) & ~kNoSoftReset) | (before & kNoSoftReset));
  Set16(pm_register_, after);
  // Only the step from D3hot to D0 goes on; rewriting the state already held has no further
  // effect.
  if ((before & kPowerState) != kD3hot || (after & kPowerState) != kD0) return;
  // The ready time needs a clock; without one, none is recorded.
  if (clock_ != nullptr) ready_at_ = clock_->Now() + kD3hotRecoveryNs;
  if ((before & kNoSoftReset) == 0) {
    ++soft_resets_;
    // Runs after the new power state is stored, so the reset sees the register as D0.
    SoftReset();
  }
}

PciFunction* PciConfig::At(PciAddress address) const {
  auto it = functions_.find(address);
  return it == functions_.end() ? nullptr : it->second;
}

bool PciConfig::ReachesFrom(uint8_t at, uint8_t bus) const {
  if (at == bus) return true;
  for (const auto& [where, f] : functions_) {
    if (where.bus != at || !f->ForwardsBus(bus)) continue;
    const uint8_t secondary = *f->SecondaryBus();
    // Descends only to higher bus numbers, so the recursion ends even if bridges are programmed
    // into a loop.
    if (secondary > at && ReachesFrom(secondary, bus)) return true;
  }
  return false;
}

bool PciConfig::Reaches(uint8_t bus) const { return ReachesFrom(0, bus); }

Claim<PortDevice, uint16_t> PciConfig::DecodeIoOn(uint8_t bus, uint16_t port) const {
  for (const auto& [where, f] : functions_) {
    if (where.bus != bus) continue;
    Claim<PortDevice, uint16_t> c = f->DecodeIo(port);
    // A function's own claim comes before what lies behind it. A bridge's secondary bus is
    // searched only if the bridge forwards the port, and the first claim found wins.
    if (!c.device && f->ForwardsIo(port) && *f->SecondaryBus() > bus) c = DecodeIoOn(*f->SecondaryBus(), port);
    if (c.device) return c;
  }
  return {};
}

Claim<MmioDevice, uint64_t> PciConfig::DecodeMemoryOn(uint8_t bus, uint64_t address) const {
  for (const auto& [where, f] : functions_) {
    if (where.bus != bus) continue;
    Claim<MmioDevice, uint64_t> c = f->DecodeMemory(address);
    // Same search as for ports, with the bridge's memory windows deciding the descent.
    if (!c.device && f->ForwardsMemory(address) && *f->SecondaryBus() > bus) {
      c = DecodeMemoryOn(*f->SecondaryBus(), address);
    }
    if (c.device) return c;
  }
  return {};
}

std::string PciConfig::Describe(PciAddress address, const DeviceAccess& access) const {
  const PciFunction* f = At(address);
  const std::string where = ToString(address) + " ";
  if (!f) return where + "no function: " + (access.write ? "the write goes nowhere" : "reads all ones");
  // The checks run in the same order as in Read and Write, so the text gives the reason the access
  // failed. Unlike those, it does not report an unanswered access to the function.
  if (!Reaches(address.bus)) {
    return where + "not reached: no bridge in D0 forwards bus " + std::to_string(address.bus) + ": " +
           (access.write ? "the write goes nowhere" : "reads all ones");
  }
  if (access.offset + access.width > kPciConfigSize) return where + "past the configuration space: " + DescribeUnclaimed(access.write);
  if (!f->Answers()) {
    return where + "recovering from D3hot, too early: " + (access.write ? "the write goes nowhere" : "reads all ones");
  }
  return where + f->Describe(access);
}

uint32_t PciConfig::Read(PciAddress address, uint16_t reg, unsigned width) {
  PciFunction* f = At(address);
  // A failed read gives all ones cut to the width, such as 0xFFFF for two bytes.
  if (!f || !Reaches(address.bus) || reg + width > kPciConfigSize) return static_cast<uint32_t>(WidthMask(width));
  if (!f->Answers()) {
    // The function is told only of accesses that reached it too early, not of those stopped by the
    // check above.
    f->Unanswered();
    return static_cast<uint32_t>(WidthMask(width));
  }
  return f->ConfigRead(reg, width) & static_cast<uint32_t>(WidthMask(width));
}

void PciConfig::Write(PciAddress address, uint16_t reg, unsigned width, uint32_t value) {
  PciFunction* f = At(address);
  if (!f || !Reaches(address.bus) || reg + width > kPciConfigSize) return;
  if (!f->Answers()) {
    f->Unanswered();
    return;
  }
  f->ConfigWrite(reg, width, value & static_cast<uint32_t>(WidthMask(width)));
}

namespace {

// Each function has 4 KiB, so offset 0xFA0A4 is bus 0, device 31, function 2, register 0xA4.
void DecodeEcam(uint64_t offset, PciAddress& where, uint16_t& reg) {
  where.bus = static_cast<uint8_t>(offset >> 20);
  where.device = static_cast<uint8_t>((offset >> 15) & 0x1F);
  where.function = static_cast<uint8_t>((offset >> 12) & 0x7);
  reg = static_cast<uint16_t>(offset & 0xFFF);
}

}  // namespace

std::string EcamWindow::Describe(const DeviceAccess& access) const {
  if (access.width == 8) {
    return Describe({access.offset, 4, access.value & 0xFFFFFFFF, access.write}) + "; " +
           Describe({access.offset + 4, 4, access.value >> 32, access.write});
  }
  PciAddress where;
  uint16_t reg;
  DecodeEcam(access.offset, where, reg);
  return "ECAM " + config_.Describe(where, {reg, access.width, access.value, access.write});
}

uint64_t EcamWindow::MmioRead(uint64_t offset, unsigned width) {
  // PciConfig handles at most 32 bits, so a qword is joined from two dword reads.
  if (width == 8) return MmioRead(offset, 4) | (MmioRead(offset + 4, 4) << 32);
  PciAddress where;
  uint16_t reg;
  DecodeEcam(offset, where, reg);
  return config_.Read(where, reg, width);
}

void EcamWindow::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  if (width == 8) {
    // The low dword is written first, then the high one, each decoded afresh.
    MmioWrite(offset, 4, value & 0xFFFFFFFF);
    MmioWrite(offset + 4, 4, value >> 32);
    return;
  }
  PciAddress where;
  uint16_t reg;
  DecodeEcam(offset, where, reg);
  config_.Write(where, reg, width, static_cast<uint32_t>(value));
}

namespace {

// The function and dword register an address register value selects.
uint16_t DecodeAddress(uint32_t value, PciAddress& where) {
  where.bus = static_cast<uint8_t>(value >> 16);
  where.device = static_cast<uint8_t>((value >> 11) & 0x1F);
  where.function = static_cast<uint8_t>((value >> 8) & 0x7);
  // Bits 1:0 are dropped here; the byte within the dword comes from the data port used.
  return static_cast<uint16_t>(value & 0xFC);
}

}  // namespace

bool LegacyConfigPorts::Decode(uint16_t offset, unsigned width, PciAddress& where,
                               uint16_t& reg) const {
  if (offset < 4 || (address_ & kEnable) == 0 || offset + width > kSize) return false;
  // With 0x8000FA44 in the address register, port 0xCFE is offset 6 and gives function B0:D31:F2,
  // register 0x44 + 2 = 0x46.
  reg = static_cast<uint16_t>(DecodeAddress(address_, where) + (offset - 4));
  return true;
}

std::string LegacyConfigPorts::Describe(const DeviceAccess& access) const {
  if (access.offset < 4) {
    if (access.offset != 0 || access.width != 4) {
      return "PCI config address: only a 32-bit access at 0xCF8 reaches it; " + DescribeUnclaimed(access.write);
    }
    PciAddress where;
    const uint16_t reg = DecodeAddress(static_cast<uint32_t>(access.value), where);
    return std::string("PCI config address") + (access.write ? "" : ", read back") + ": " + ToString(where) + " " +
           HexText(reg) + ((access.value & kEnable) != 0 ? ", enabled" : ", bit 31 clear: data ports off");
  }
  PciAddress where;
  uint16_t reg;
  // Uses the address register as it stands now, so the text fits a data access only until the next
  // address write.
  if (!Decode(static_cast<uint16_t>(access.offset), access.width, where, reg)) {
    return std::string("PCI config data: ") +
           ((address_ & kEnable) == 0 ? "address register bit 31 clear, " : "past 0xCFF, ") + DescribeUnclaimed(access.write);
  }
  return "PCI config data " + config_.Describe(where, {reg, access.width, access.value, access.write});
}

uint32_t LegacyConfigPorts::PortRead(uint16_t offset, unsigned width) {
  // Narrower accesses to the address register fall through to Decode, which refuses offsets below
  // 4, and so read all ones.
  if (offset == 0 && width == 4) return address_;
  PciAddress where;
  uint16_t reg;
  if (!Decode(offset, width, where, reg)) return static_cast<uint32_t>(WidthMask(width));
  return config_.Read(where, reg, width);
}

void LegacyConfigPorts::PortWrite(uint16_t offset, unsigned width, uint32_t value) {
  if (offset == 0 && width == 4) {
    // Kept whole, with the enable bit and the bits Decode ignores, so it reads back as written.
    address_ = value;
    return;
  }
  PciAddress where;
  uint16_t reg;
  if (Decode(offset, width, where, reg)) config_.Write(where, reg, width, value);
}

}  // namespace orlix::model
