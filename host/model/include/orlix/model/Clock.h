// The board's time, in nanoseconds since reset.
//
// Chosen where the hardware is not described: time passes only where a
// device lets it, with each read of the local APIC timer's current count
// (LocalApic.h), as a CPU that polls the count spends the time between two
// reads. Devices whose behaviour depends on time (a PCI function that
// recovers from D3hot, Pci.h) read it.
#pragma once

#include <cstdint>

namespace orlix::model {

class Clock {
 public:
  uint64_t Now() const { return now_; }
  void Advance(uint64_t nanoseconds) { now_ += nanoseconds; }

 private:
  uint64_t now_ = 0;
};

}  // namespace orlix::model
