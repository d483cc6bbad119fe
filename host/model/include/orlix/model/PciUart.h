// A PCI UART function: a Uart16550 behind one of its BARs.
//
// Honoured:
// - BARs 0-5 (0x10 + 4 x index), each absent, memory or I/O as the test sets
//   it. An absent BAR reads 0 and ignores writes. A memory BAR reads bit 0
//   clear, an I/O BAR bit 0 set; a write keeps the address bits above the
//   BAR's size (16 bytes of memory, 8 bytes of I/O, or the larger power of
//   two a test gives it: a BAR keeps no address bit below its size), the
//   type bits stay.
// - Command register 0x04: bit 0 enables I/O decode, bit 1 memory decode.
// - The power-management register where a test places one (Pci.h): the UART
//   decodes only in D0; leaving D3hot with No_Soft_Reset clear puts the
//   command register to 0 and every BAR's address to 0.
// - The UART answers at the address of the BAR it sits behind while that
//   BAR's decode bit is set, the function is in D0 and the address is not
//   0, and only where the bridges in front of it pass that address on
//   (Pci.h).
//
// Chosen where the hardware is not described: no capability list (the PCI
// path names the power-management register); no 64-bit BARs; a BAR that
// test sets stuck (SetStuckBar) ignores writes, as a BAR wired to a fixed
// value or behind a broken bus would; the rest of the space is plain
// storage; vendor 0x1B36, device 0x0002.
#pragma once

#include <array>
#include <cstdint>

#include "orlix/model/Bus.h"
#include "orlix/model/Pci.h"
#include "orlix/model/Uart16550.h"

namespace orlix::model {

class PciUart : public PciConfigSpace {
 public:
  enum class BarKind : uint8_t { kAbsent, kMemory, kIo };
  static constexpr uint16_t kRegBar0 = 0x10;
  static constexpr unsigned kBars = 6;
  static constexpr uint32_t kMemoryBarSize = 16;
  static constexpr uint32_t kIoBarSize = 8;

  explicit PciUart(Uart16550& uart);

  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override;
  Claim<PortDevice, uint16_t> DecodeIo(uint16_t port) override;
  Claim<MmioDevice, uint64_t> DecodeMemory(uint64_t address) override;

  // Untraced set-up. The UART sits behind BAR uart_bar (0 unless set).
  void SetBar(unsigned index, BarKind kind, uint32_t address = 0);
  void SetUartBar(unsigned index);
  void SetCommand(uint16_t value) { Set16(kRegCommand, value); }
  // The BAR keeps its value whatever is written to it.
  void SetStuckBar(unsigned index, bool stuck = true) { stuck_[index] = stuck; }
  // The size the BAR decodes, a power of two at least its kind's least
  // (kMemoryBarSize, kIoBarSize); 0 gives the least again.
  void SetBarSize(unsigned index, uint32_t size) { sizes_[index] = size; }

  uint32_t Bar(unsigned index) const { return Get32(static_cast<uint16_t>(kRegBar0 + 4 * index)); }
  // The function's own decode (BAR, command, D0); the bridges in front of
  // it decide whether an access gets there.
  bool Decoding() const;

 protected:
  void SoftReset() override;

 private:
  uint32_t BarValue(unsigned index, uint32_t address) const;
  uint64_t UartAddress() const;

  Uart16550& uart_;
  std::array<BarKind, kBars> kinds_{};
  std::array<bool, kBars> stuck_{};
  std::array<uint32_t, kBars> sizes_{};
  unsigned uart_bar_ = 0;
};

}  // namespace orlix::model
