/*
 * Presents a 16550 UART as a PCI function and turns port or memory addresses into offsets within
 * it. BAR writes pass through BarValue, which fixes the type and size bits, and the decoders later
 * read the stored result. One BAR at a time, chosen by SetUartBar, leads to the UART.
 */
#include "orlix/model/PciUart.h"

#include <algorithm>

namespace orlix::model {

PciUart::PciUart(Uart16550& uart) : PciConfigSpace(0x1B36, 0x0002), uart_(uart) {
  Set32(0x08, 0x07000200);  // class: 16550-compatible serial controller
}

uint32_t PciUart::BarValue(unsigned index, uint32_t address) const {
  switch (kinds_[index]) {
    case BarKind::kMemory:
      // Sizes must be powers of two for this mask to work. Writing all ones to a 0x1000-byte BAR
      // leaves 0xFFFFF000, from which software learns the size.
      return address & ~(std::max(sizes_[index], kMemoryBarSize) - 1);
    case BarKind::kIo:
      // Bit 0 marks an I/O BAR and survives any write, so a cleared one reads 1.
      return (address & ~(std::max(sizes_[index], kIoBarSize) - 1)) | 1u;
    default:
      return 0;
  }
}

void PciUart::ConfigWrite(uint16_t reg, unsigned width, uint32_t value) {
  if (reg >= kRegBar0 && reg < kRegBar0 + 4 * kBars) {
    // Only whole-dword BAR writes are modelled; narrower ones merge first.
    const unsigned index = (reg - kRegBar0) / 4;
    if (stuck_[index]) return;
    const uint16_t bar = static_cast<uint16_t>(kRegBar0 + 4 * index);
    uint32_t merged = Get32(bar);
    const unsigned shift = 8 * (reg - bar);
    // A 2-byte write at BAR+2 gets shift 16 and mask 0xFFFF0000, keeping the lower half. Full
    // width is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = width >= 4 ? ~0u : ((1u << (8 * width)) - 1) << shift;
    merged = (merged & ~mask) | ((value << shift) & mask);
    Set32(bar, BarValue(index, merged));
  } else {
    PciConfigSpace::ConfigWrite(reg, width, value);
  }
}

void PciUart::SoftReset() {
  PciConfigSpace::SoftReset();
  for (unsigned i = 0; i < kBars; ++i) {
    if (!stuck_[i]) Set32(static_cast<uint16_t>(kRegBar0 + 4 * i), BarValue(i, 0));
  }
}

void PciUart::SetBar(unsigned index, BarKind kind, uint32_t address) {
  // The kind must be stored first, as BarValue reads it.
  kinds_[index] = kind;
  Set32(static_cast<uint16_t>(kRegBar0 + 4 * index), BarValue(index, address));
}

void PciUart::SetUartBar(unsigned index) { uart_bar_ = index; }

uint64_t PciUart::UartAddress() const {
  const uint32_t bar = Bar(uart_bar_);
  return kinds_[uart_bar_] == BarKind::kIo ? (bar & ~3u) : (bar & ~15u);
}

bool PciUart::Decoding() const {
  const BarKind kind = kinds_[uart_bar_];
  const uint16_t enable = kind == BarKind::kIo ? kIoDecode : kMemoryDecode;
  // Address 0 counts as unassigned, so a reset BAR claims nothing.
  return kind != BarKind::kAbsent && (Command() & enable) != 0 && Operational() && UartAddress() != 0;
}

Claim<PortDevice, uint16_t> PciUart::DecodeIo(uint16_t port) {
  if (kinds_[uart_bar_] != BarKind::kIo || !Decoding()) return {};
  const uint64_t base = UartAddress();
  if (port < base || port - base >= Uart16550::kSize) return {};
  return {&uart_, static_cast<uint16_t>(port - base)};
}

Claim<MmioDevice, uint64_t> PciUart::DecodeMemory(uint64_t address) {
  if (kinds_[uart_bar_] != BarKind::kMemory || !Decoding()) return {};
  const uint64_t base = UartAddress();
  if (address < base || address - base >= Uart16550::kSize) return {};
  return {&uart_, address - base};
}

}  // namespace orlix::model
