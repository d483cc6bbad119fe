// The board's Super I/O controller, an LPC device: its configuration
// interface at index port 0x370 and data port 0x371 (in the LPC floppy
// range), and the UARTs of its serial logical devices.
//
// Honoured: a write to 0x370 selects a configuration register; 0x371 reads
// and writes it. Register 0x07 selects the logical device; registers 0x30 and
// above belong to the logical device selected, those below 0x30 are shared.
// 0x30 is the activate register, 0x60/0x61 the I/O base, 0x70 the interrupt.
// Every data-port write is recorded with the logical device it reached.
// A UART attached to a logical device (AttachUart) answers at the 8 ports
// from that device's base while its activate bit (0x30 bit 0) is set, and
// nowhere else; the controller answers only what the LPC bridge forwards
// to it.
//
// Chosen where the hardware is not described:
// - No entry or exit key: the configuration interface is always open.
// - Every register is plain storage, all 8 bits, 0 at start (so no logical
//   device is active and none has a base); the index register reads back
//   as written; logical device 0 is selected at start. A test presets the
//   activate and base registers to say what an earlier boot stage left.
// - A base's bits 2:0 are ignored, and base 0 decodes nothing. Where two
//   active devices' bases meet, the lower logical device number answers.
//   The interrupt register is storage: no interrupt is raised. The role of
//   logical device 0x11 and of its register 0xF0 is unknown; they are
//   storage too.
// - A 16- or 32-bit access is split into byte accesses to consecutive
//   ports, lowest first; bytes beyond 0x371 read all ones and vanish.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orlix/model/Bus.h"
#include "orlix/model/LpcBridge.h"

namespace orlix::model {

class Uart16550;

class SuperIo : public PortDevice, public LpcDevice {
 public:
  static constexpr uint16_t kBase = 0x370;
  static constexpr uint32_t kSize = 2;
  static constexpr uint16_t kPortIndex = 0;  // offsets from kBase
  static constexpr uint16_t kPortData = 1;
  static constexpr uint8_t kRegLogicalDevice = 0x07;
  static constexpr uint8_t kRegActivate = 0x30;
  static constexpr uint8_t kRegBaseHigh = 0x60;
  static constexpr uint8_t kRegBaseLow = 0x61;
  static constexpr uint8_t kRegInterrupt = 0x70;
  static constexpr uint8_t kFirstDeviceRegister = 0x30;
  static constexpr uint8_t kActive = 0x01;  // of kRegActivate

  struct Write {
    uint8_t device;  // logical device selected when the write happened
    uint8_t reg;
    uint8_t value;
    bool operator==(const Write& o) const { return device == o.device && reg == o.reg && value == o.value; }
  };

  uint32_t PortRead(uint16_t offset, unsigned width) override;
  void PortWrite(uint16_t offset, unsigned width, uint32_t value) override;
  // "Super I/O index: register 0x30 (activate)", "Super I/O data: device 0x02
  // register 0x30 (activate): bit 0 set, active".
  std::string Describe(const DeviceAccess& access) const override;
  Claim<PortDevice, uint16_t> DecodeLpc(uint16_t port) override;

  // The UART logical device drives.
  void AttachUart(uint8_t device, Uart16550& uart) { uarts_[device] = &uart; }
  // Where that UART answers now: its first port, 0 when nowhere.
  uint16_t UartBase(uint8_t device) const;
  // A logical device as an earlier stage leaves it: base and activate.
  void SetUpDevice(uint8_t device, uint16_t base, bool active);

  // Untraced access for tests.
  uint8_t Register(uint8_t device, uint8_t reg) const;
  void SetRegister(uint8_t device, uint8_t reg, uint8_t value);
  uint8_t Activate(uint8_t device) const { return Register(device, kRegActivate); }
  void SetActivate(uint8_t device, uint8_t value) { SetRegister(device, kRegActivate, value); }
  uint8_t SelectedDevice() const { return shared_[kRegLogicalDevice]; }
  uint8_t Index() const { return index_; }

  const std::vector<Write>& Writes() const { return writes_; }

 private:
  uint8_t& Cell(uint8_t device, uint8_t reg);
  uint8_t ReadByte(uint16_t offset);
  void WriteByte(uint16_t offset, uint8_t value);
  std::string DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t index) const;

  uint8_t index_ = 0;
  std::array<uint8_t, kFirstDeviceRegister> shared_{};
  std::array<std::array<uint8_t, 256>, 256> devices_{};
  std::vector<Write> writes_;
  std::map<uint8_t, Uart16550*> uarts_;
};

}  // namespace orlix::model
