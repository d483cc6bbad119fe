// A Wellsburg-like board as the driver sees it: port space, memory space,
// PCI configuration (ECAM window and 0xCF8/0xCFC), the LPC bridge, the root
// complex block at RCBA, the RTC with its two CMOS banks, and boot services.
// One trace records every port and MMIO access made through the CPU entry
// points below.
//
// Decode: a port or memory address goes to the device attached there (RTC,
// configuration ports, ECAM window, root complex block, and what a test
// attaches); any other port goes to the LPC bus if the LPC bridge's decode
// sends it there (LpcBridge.h), else, like any other memory address, to the
// PCI bus from bus 0 down (Pci.h). What nothing answers reads all ones.
//
// The boot processor's local APIC sits at 0xFEE00000 (LocalApic.h); its
// timer is what lets the board's time (Clock.h) pass, and ReadMsr answers
// the one MSR the firmware reads, IA32_APIC_BASE.
//
// Defaults: ECAM at 0x80000000 (256 MiB); LPC 0xF0 = 0xFED1C001 (block at
// 0xFED1C000), 0x48 = 0x00000501, 0x40 = 0x00000401, 0x80 = 0x82 = 0 (no
// LPC decode, as at reset); register +0x3410 =
// 0x00000461 (alternate access off); port 0x70 = 0x0D, 0x72 = 0x00; CMOS
// banks from DefaultCmos(), whose three guarded regions carry correct
// checksums and whose byte 0x6F selects 115200 baud.
//
// Further devices attach with AttachPortDevice and AttachMmioDevice (at a
// fixed address), AttachLpcDevice (the Super I/O) and AttachPciFunction
// (bridges, PCI UARTs); Own() keeps a device alive for the board's
// lifetime.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "orlix/model/BootServices.h"
#include "orlix/model/Bus.h"
#include "orlix/model/Clock.h"
#include "orlix/model/LocalApic.h"
#include "orlix/model/LpcBridge.h"
#include "orlix/model/Pci.h"
#include "orlix/model/RootComplexBlock.h"
#include "orlix/model/Rtc.h"
#include "orlix/model/Trace.h"

namespace orlix::model {

class Board {
 public:
  static constexpr uint32_t kDefaultRcba = 0xFED1C001;
  static constexpr uint32_t kDefaultGpioBase = 0x00000501;
  static constexpr uint32_t kDefaultAcpiBase = 0x00000401;
  static constexpr uint32_t kDefaultGcs = 0x00000461;
  static constexpr uint8_t kDefaultIndex70 = 0x0D;
  static constexpr uint8_t kDefaultIndex72 = 0x00;

  Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The CPU's view: every call is traced.
  uint32_t IoRead(uint16_t port, unsigned width) { return ports_.Read(port, width); }
  void IoWrite(uint16_t port, unsigned width, uint32_t value) { ports_.Write(port, width, value); }
  uint64_t MmioRead(uint64_t address, unsigned width) { return memory_.Read(address, width); }
  void MmioWrite(uint64_t address, unsigned width, uint64_t value) {
    memory_.Write(address, width, value);
  }

  // RDMSR: IA32_APIC_BASE, and 0 for any other MSR. Not a bus access:
  // untraced.
  uint64_t ReadMsr(uint32_t index) const { return index == LocalApic::kMsrApicBase ? apic_.BaseMsr() : 0; }

  model::Trace& Trace() { return trace_; }
  // From now on every traced access, port or memory, also goes to listener
  // with the description its device gives (an empty listener stops it).
  void ExplainAccesses(const AccessExplainer& listener) {
    ports_.ExplainTo(listener);
    memory_.ExplainTo(listener);
  }
  PortBus& Ports() { return ports_; }
  MemoryBus& Memory() { return memory_; }
  PciConfig& Pci() { return pci_; }
  LegacyConfigPorts& ConfigPorts() { return config_ports_; }
  LpcBridge& Lpc() { return lpc_; }
  RootComplexBlock& Rcrb() { return rcrb_; }
  model::Rtc& Rtc() { return rtc_; }
  BootServices& Boot() { return boot_; }
  model::Clock& Clock() { return clock_; }
  LocalApic& Apic() { return apic_; }

  void SetEcamBase(uint64_t base);
  uint64_t EcamBase() const { return ecam_base_; }
  // Where the root complex block is mapped now (0: not mapped, because LPC
  // 0xF0 reads 0 or 1 once bit 0 is cleared).
  uint64_t RcrbBase() const { return rcrb_base_; }

  void AttachPortDevice(uint16_t base, uint32_t size, PortDevice& device) {
    ports_.Attach(base, size, device);
  }
  void AttachMmioDevice(uint64_t base, uint64_t size, MmioDevice& device) {
    memory_.Attach(base, size, device);
  }
  void AttachPciFunction(PciAddress address, PciFunction& function) {
    pci_.Attach(address, function);
  }
  void AttachLpcDevice(LpcDevice& device) { lpc_.AttachLpcDevice(device); }
  template <class T>
  T& Own(std::unique_ptr<T> device) {
    T& ref = *device;
    owned_.push_back(std::shared_ptr<void>(std::move(device)));
    return ref;
  }

  static std::array<uint8_t, CmosBank::kSize> DefaultCmos(unsigned bank);
  // Puts the default contents back into both banks.
  void ResetCmos();

 private:
  void MapRcrb(uint32_t lpc_value);

  // Ports no range holds: the LPC bridge's decode first, then the PCI bus.
  class PortDecode : public Decoder<PortDevice, uint16_t> {
   public:
    explicit PortDecode(const Board& board) : board_(board) {}
    Claim<PortDevice, uint16_t> Decode(uint16_t port) const override;
    std::string DescribeUndecoded(uint16_t port, bool write) const override;

   private:
    const Board& board_;
  };
  class MemoryDecode : public Decoder<MmioDevice, uint64_t> {
   public:
    explicit MemoryDecode(const Board& board) : board_(board) {}
    Claim<MmioDevice, uint64_t> Decode(uint64_t address) const override { return board_.pci_.DecodeMemory(address); }
    std::string DescribeUndecoded(uint64_t, bool write) const override { return DescribeUnclaimed(write); }

   private:
    const Board& board_;
  };

  model::Trace trace_;
  model::Clock clock_;
  PortBus ports_{trace_};
  MemoryBus memory_{trace_};
  PciConfig pci_;
  EcamWindow ecam_{pci_};
  LegacyConfigPorts config_ports_{pci_};
  LpcBridge lpc_;
  RootComplexBlock rcrb_;
  model::Rtc rtc_{&rcrb_};
  BootServices boot_;
  LocalApic apic_{clock_};
  uint64_t ecam_base_ = EcamWindow::kDefaultBase;
  uint64_t rcrb_base_ = 0;
  PortDecode port_decode_{*this};
  MemoryDecode memory_decode_{*this};
  std::vector<std::shared_ptr<void>> owned_;
};

}  // namespace orlix::model
