/*
 * Keeps the local APIC's registers as dwords keyed by aligned offset and works out one of them,
 * the timer's current count, from the shared clock. A write to the initial count notes the time;
 * later reads derive the count from the time gone by since, so nothing has to tick in between.
 */
#include "orlix/model/LocalApic.h"

namespace orlix::model {

namespace {

// By divide configuration bits 3, 1:0.
constexpr unsigned kDivisors[] = {2, 4, 8, 16, 32, 64, 128, 1};

}  // namespace

LocalApic::LocalApic(Clock& clock) : clock_(clock) {
  // Later lookups of the divide and initial-count registers use at(), which throws on a missing
  // key, so both need an entry from the start.
  registers_[kRegSpuriousVector] = kSoftwareEnable | 0xFF;
  registers_[kRegDivide] = kDivideBy1;
  registers_[kRegInitialCount] = 0xFFFFFFFF;
}

uint64_t LocalApic::TimerHz() const {
  const uint32_t divide = registers_.at(kRegDivide);
  // Bit 3 moves down to bit 2 of the table index: 0x0B gives 3 | 4 = 7, divisor 1.
  return kBusClockHz / kDivisors[(divide & 3) | ((divide >> 1) & 4)];
}

uint32_t LocalApic::CurrentCount() const {
  const uint64_t initial = registers_.at(kRegInitialCount);
  if (initial == 0) return 0;
  const uint64_t elapsed = clock_.Now() - started_;
  // 128-bit product: elapsed nanoseconds times the rate would overflow.
  const auto ticks = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * TimerHz() / 1'000'000'000u);
  // The count runs from initial down to 1 and reloads, never giving 0: with initial 100, 250 ticks
  // leave 50 and 100 ticks give 100 again.
  return static_cast<uint32_t>(initial - ticks % initial);
}

uint64_t LocalApic::MmioRead(uint64_t offset, unsigned width) {
  const auto reg = static_cast<uint16_t>(offset & ~uint64_t{3});
  uint32_t value = 0;
  if (reg == kRegCurrentCount) {
    // Reading costs time, so a loop that polls the count sees it move.
    clock_.Advance(kCountReadNs);
    value = CurrentCount();
  } else {
    const auto it = registers_.find(reg);
    value = it == registers_.end() ? 0 : it->second;
  }
  return (value >> (8 * (offset & 3))) & WidthMask(width);
}

void LocalApic::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  const auto reg = static_cast<uint16_t>(offset & ~uint64_t{3});
  if (reg == kRegCurrentCount || width != 4) return;  // read-only; the registers take dwords
  registers_[reg] = static_cast<uint32_t>(value);
  if (reg == kRegInitialCount) started_ = clock_.Now();
}

std::string LocalApic::Describe(const DeviceAccess& access) const {
  const auto reg = static_cast<uint16_t>(access.offset & ~uint64_t{3});
  std::string name = "register";
  if (reg == kRegSpuriousVector) {
    name = std::string("spurious-interrupt vector: APIC ") +
           ((access.value & kSoftwareEnable) != 0 ? "software enabled" : "software disabled");
  } else if (reg == kRegInitialCount) {
    name = "timer initial count";
  } else if (reg == kRegCurrentCount) {
    name = "timer current count, " + std::to_string(clock_.Now() / 1000) + " us since reset";
  } else if (reg == kRegDivide) {
    name = "timer divide configuration";
  }
  return "LAPIC+" + HexText(access.offset, 3) + " " + name;
}

}  // namespace orlix::model
