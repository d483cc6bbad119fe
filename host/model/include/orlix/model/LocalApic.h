// The boot processor's local APIC in xAPIC mode, memory-mapped at the base
// its IA32_APIC_BASE MSR names (Board::ReadMsr), as the earlier phases leave
// it for DXE: globally enabled, software enabled, its timer counting.
//
// Honoured:
// - IA32_APIC_BASE (MSR 0x1B): the base 0xFEE00000, bit 8 (boot processor)
//   and bit 11 (global enable) set, bit 10 (x2APIC) clear.
// - +0x0F0 spurious-interrupt vector: storage; bit 8 (software enable) set.
// - +0x380 timer initial count, +0x390 current count, +0x3E0 divide
//   configuration (bits 3, 1:0: 000 2, 001 4, 010 8, 011 16, 100 32, 101 64,
//   110 128, 111 1). The current count runs down from the initial count at
//   the bus clock (kBusClockHz) divided by the divide configuration and
//   starts again from the initial count when it reaches 0; writing the
//   initial count restarts it, and a count of 0 stops the timer (reads 0).
//
// Chosen where the hardware is not described:
// - The timer counts in periodic mode whatever the LVT timer register
//   holds; it raises no interrupt. At reset here: divide by 1, initial count
//   0xFFFFFFFF.
// - Each read of the current count first lets kCountReadNs of the board's
//   time go by (Clock.h): the only way time passes, so a delay loop that
//   polls the count is what moves the board's time on.
// - Every other register is plain storage, 32 bits wide.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "orlix/model/Bus.h"
#include "orlix/model/Clock.h"

namespace orlix::model {

class LocalApic : public MmioDevice {
 public:
  static constexpr uint64_t kBase = 0xFEE00000;
  static constexpr uint64_t kSize = 0x1000;
  static constexpr uint32_t kMsrApicBase = 0x1B;
  static constexpr uint64_t kMsrBsp = 1u << 8;
  static constexpr uint64_t kMsrGlobalEnable = 1u << 11;
  static constexpr uint16_t kRegSpuriousVector = 0x0F0;
  static constexpr uint32_t kSoftwareEnable = 1u << 8;
  static constexpr uint16_t kRegInitialCount = 0x380;
  static constexpr uint16_t kRegCurrentCount = 0x390;
  static constexpr uint16_t kRegDivide = 0x3E0;
  static constexpr uint32_t kDivideBy1 = 0x0B;
  // The bus clock the timer counts, in Hz: the one MdePkg's timer library
  // takes for it (PcdFSBClock's default).
  static constexpr uint64_t kBusClockHz = 200'000'000;
  static constexpr uint64_t kCountReadNs = 100'000;

  explicit LocalApic(Clock& clock);

  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  // "LAPIC+0x390 timer current count".
  std::string Describe(const DeviceAccess& access) const override;

  // The IA32_APIC_BASE MSR.
  uint64_t BaseMsr() const { return kBase | kMsrBsp | kMsrGlobalEnable; }
  // Timer ticks per second as the divide configuration stands.
  uint64_t TimerHz() const;

 private:
  uint32_t CurrentCount() const;

  Clock& clock_;
  std::map<uint16_t, uint32_t> registers_;
  uint64_t started_ = 0;  // the time the count last started from the initial count
};

}  // namespace orlix::model
