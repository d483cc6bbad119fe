#include "orlix/model/PciUart.h"

namespace orlix::model {

PciUart::PciUart(PortBus& ports, MemoryBus& memory, Uart16550& uart)
    : PciConfigSpace(0x1B36, 0x0002), ports_(ports), memory_(memory), uart_(uart) {
  Set32(0x08, 0x07000200);  // class: 16550-compatible serial controller
}

PciUart::~PciUart() {
  ports_.Detach(uart_);
  memory_.Detach(uart_);
}

uint32_t PciUart::BarValue(unsigned index, uint32_t address) const {
  switch (kinds_[index]) {
    case BarKind::kMemory:
      return address & ~(kMemoryBarSize - 1);
    case BarKind::kIo:
      return (address & ~(kIoBarSize - 1)) | 1u;
    default:
      return 0;
  }
}

void PciUart::ConfigWrite(uint16_t reg, unsigned width, uint32_t value) {
  if (reg >= kRegBar0 && reg < kRegBar0 + 4 * kBars) {
    // Only whole-dword BAR writes are modelled; narrower ones merge first.
    const unsigned index = (reg - kRegBar0) / 4;
    const uint16_t bar = static_cast<uint16_t>(kRegBar0 + 4 * index);
    uint32_t merged = Get32(bar);
    const unsigned shift = 8 * (reg - bar);
    const uint32_t mask = width >= 4 ? ~0u : ((1u << (8 * width)) - 1) << shift;
    merged = (merged & ~mask) | ((value << shift) & mask);
    Set32(bar, BarValue(index, merged));
  } else {
    PciConfigSpace::ConfigWrite(reg, width, value);
  }
  UpdateDecode();
}

void PciUart::SetBar(unsigned index, BarKind kind, uint32_t address) {
  kinds_[index] = kind;
  Set32(static_cast<uint16_t>(kRegBar0 + 4 * index), BarValue(index, address));
  UpdateDecode();
}

void PciUart::SetUartBar(unsigned index) {
  uart_bar_ = index;
  UpdateDecode();
}

void PciUart::SetPmRegister(uint16_t offset, uint8_t power_state) {
  pm_register_ = offset;
  Set16(offset, static_cast<uint16_t>((Get16(offset) & ~3u) | (power_state & 3u)));
  UpdateDecode();
}

void PciUart::SetCommand(uint16_t value) {
  Set16(kRegCommand, value);
  UpdateDecode();
}

void PciUart::UpdateDecode() {
  const BarKind kind = kinds_[uart_bar_];
  const uint32_t bar = Bar(uart_bar_);
  const uint64_t address = kind == BarKind::kIo ? (bar & ~3u) : (bar & ~15u);
  const uint16_t enable = kind == BarKind::kIo ? kIoDecode : kMemoryDecode;
  const bool decoding = kind != BarKind::kAbsent && (Command() & enable) != 0 && PowerState() == 0 && address != 0;

  if (decoding == decoding_ && address == decoded_at_) return;
  ports_.Detach(uart_);
  memory_.Detach(uart_);
  decoding_ = decoding;
  decoded_at_ = decoding ? address : 0;
  if (!decoding) return;
  if (kind == BarKind::kIo) {
    ports_.Attach(static_cast<uint16_t>(address), Uart16550::kSize, uart_);
  } else {
    memory_.Attach(address, Uart16550::kSize, uart_);
  }
}

}  // namespace orlix::model
