// A PCI UART function: a Uart16550 behind one of its BARs.
//
// Honoured:
// - BARs 0-5 (0x10 + 4 x index), each absent, memory or I/O as the test sets
//   it. An absent BAR reads 0 and ignores writes. A memory BAR reads bit 0
//   clear, an I/O BAR bit 0 set; a write keeps the address bits above the
//   BAR's size (16 bytes of memory, 8 bytes of I/O), the type bits stay.
// - Command register 0x04: bit 0 enables I/O decode, bit 1 memory decode.
// - A power-management control/status register at the offset the test
//   chooses: bits 1:0 are the power state (0 = D0); the other bits are
//   storage.
// - The UART answers at the address of the BAR it sits behind while that
//   BAR's decode bit is set, the function is in D0 and the address is not
//   0; at no address otherwise.
//
// Chosen where the hardware is not described: no capability list (the PCI
// path names the power-management register); no 64-bit BARs; the rest of
// the space is plain storage; vendor 0x1B36, device 0x0002.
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
  static constexpr uint16_t kRegCommand = 0x04;
  static constexpr uint16_t kRegBar0 = 0x10;
  static constexpr unsigned kBars = 6;
  static constexpr uint16_t kIoDecode = 0x01;
  static constexpr uint16_t kMemoryDecode = 0x02;
  static constexpr uint32_t kMemoryBarSize = 16;
  static constexpr uint32_t kIoBarSize = 8;

  PciUart(PortBus& ports, MemoryBus& memory, Uart16550& uart);
  ~PciUart() override;

  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override;

  // Untraced set-up. The UART sits behind BAR uart_bar (0 unless set).
  void SetBar(unsigned index, BarKind kind, uint32_t address = 0);
  void SetUartBar(unsigned index);
  void SetPmRegister(uint16_t offset, uint8_t power_state);
  void SetCommand(uint16_t value);

  uint32_t Bar(unsigned index) const { return Get32(static_cast<uint16_t>(kRegBar0 + 4 * index)); }
  uint16_t Command() const { return Get16(kRegCommand); }
  uint8_t PowerState() const { return pm_register_ ? static_cast<uint8_t>(Get16(pm_register_) & 3) : 0; }
  bool Decoding() const { return decoding_; }
  uint64_t DecodedAt() const { return decoded_at_; }

 private:
  uint32_t BarValue(unsigned index, uint32_t address) const;
  void UpdateDecode();

  PortBus& ports_;
  MemoryBus& memory_;
  Uart16550& uart_;
  std::array<BarKind, kBars> kinds_{};
  unsigned uart_bar_ = 0;
  uint16_t pm_register_ = 0;
  bool decoding_ = false;
  uint64_t decoded_at_ = 0;
};

}  // namespace orlix::model
