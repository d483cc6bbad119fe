// The board as the serial tests need it: the default board with the Super
// I/O and COM1 attached, the host session over it, and the access sequences
// the tests expect, spelled once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"
#include "orlix/model/SerialPath.h"
#include "orlix/model/Uart16550.h"

#include "orlix/cost/SerialCostModel.h"
#include "TestSupport.h"

#include "SerialConsole.h"

extern "C" {
#include <Register/PchRtcRegs.h>
#include <Library/SerialPlatformInitLib.h>
#include <Library/SerialPortLib.h>
#include <Register/SerialPortRegs.h>
#include <OrlixSerialPciPath.h>
}

namespace orlix::test {

using model::PortRead;
using model::PortWrite;

constexpr uint16_t kCom1 = V_SIO_COM_A_BASE;
constexpr uint16_t kLsr = kCom1 + R_UART_LSR;
constexpr uint16_t kIir = kCom1 + R_UART_IIR;
constexpr uint16_t kThr = kCom1 + R_UART_THR;

class SerialFixture : public ::testing::Test {
 protected:
  SerialFixture() : serial_(model::AttachSerialPath(board_)), host_(board_) {}

  model::Trace& Trace() { return board_.Trace(); }
  model::Uart16550& Uart() { return serial_.com1; }
  model::SuperIo& Sio() { return serial_.super_io; }
  void SetRateByte(uint8_t value) { board_.Rtc().Bank(0).Poke(R_CMOS_CONSOLE_RATE, value); }
  const std::vector<host::Assertion>& Assertions() const { return host_.Assertions(); }

  // Super I/O serial ports as an earlier stage left them set up: COM A
  // active at its base (the LPC decode is SerialPlatformInitialize's).
  void SioAlreadySetUp() { Sio().SetUpDevice(V_SIO_LDN_COM_A, V_SIO_COM_A_BASE, true); }
  // The LPC decode and the Super I/O as start-up leaves them, for tests that
  // begin after it.
  void AfterStartUp() { model::OpenSerialPath(board_, serial_); }

  // Accesses of one call to the UART's eight registers.
  static Accesses UartPart(const Accesses& accesses, uint64_t base = kCom1) {
    Accesses out;
    for (const Access& a : accesses) {
      if (a.IsPort() && a.address >= base && a.address < base + model::Uart16550::kSize) out.push_back(a);
    }
    return out;
  }

  // The latched-divisor read of an initialisation, with line control lcr.
  static Accesses DivisorReadSequence(uint8_t lcr, uint16_t divisor, uint64_t base = kCom1) {
    const uint8_t latched = static_cast<uint8_t>(lcr | B_UART_LCR_DLAB);
    return {PortRead(base + R_UART_LCR, lcr),
            PortRead(base + R_UART_LCR, lcr),
            PortWrite(base + R_UART_LCR, latched),
            PortRead(base + R_UART_DLM, divisor >> 8),
            PortRead(base + R_UART_DLL, divisor & 0xFF),
            PortRead(base + R_UART_LCR, latched),
            PortWrite(base + R_UART_LCR, lcr)};
  }

  // SerialPlatformInitialize's parts, in their order: the LPC decode, the
  // Super I/O adjust rows (each a read-modify-write), the probe of both
  // serial ports and, when neither is active, the port table.
  static Accesses DecodeSequence() {
    return {PortWrite(R_PCI_CONFIG_ADDRESS, 0x8000F880, 4), PortWrite(R_PCI_CONFIG_DATA, 0x040B1010, 4)};
  }

  // One adjust row, the value read being `was`.
  static Accesses AdjustRow(uint8_t reg, uint8_t was, uint8_t and_mask, uint8_t or_mask) {
    return {PortWrite(R_SIO_CONFIG_INDEX, reg), PortRead(R_SIO_CONFIG_DATA, was),
            PortWrite(R_SIO_CONFIG_DATA, (was & and_mask) | or_mask)};
  }
  static constexpr std::size_t kAdjustRows = serial_cost::kAdjustRows;

  static Accesses ProbeSequence(uint8_t active_a, uint8_t active_b) {
    Accesses a;
    for (const auto& [ldn, active] : {std::pair{V_SIO_LDN_COM_A, active_a}, std::pair{V_SIO_LDN_COM_B, active_b}}) {
      a.insert(a.end(), {PortWrite(R_SIO_CONFIG_INDEX, R_SIO_LOGICAL_DEVICE), PortWrite(R_SIO_CONFIG_DATA, ldn),
                         PortWrite(R_SIO_CONFIG_INDEX, R_SIO_ACTIVATE), PortRead(R_SIO_CONFIG_DATA, active)});
    }
    return a;
  }

  static Accesses PortTableSequence() {
    const uint8_t rows[][2] = {{R_SIO_LOGICAL_DEVICE, V_SIO_LDN_COM_A}, {R_SIO_BASE_HIGH, 0x03}, {R_SIO_BASE_LOW, 0xF8},
                               {R_SIO_IRQ, 0x04}, {R_SIO_ACTIVATE, 0x01},
                               {R_SIO_LOGICAL_DEVICE, V_SIO_LDN_COM_B}, {R_SIO_BASE_HIGH, 0x02}, {R_SIO_BASE_LOW, 0xF8},
                               {R_SIO_IRQ, 0x03}, {R_SIO_ACTIVATE, 0x01}};
    Accesses a;
    for (const auto& r : rows) {
      a.insert(a.end(), {PortWrite(R_SIO_CONFIG_INDEX, r[0]), PortWrite(R_SIO_CONFIG_DATA, r[1])});
    }
    return a;
  }

  // Where the probe starts in SerialPlatformInitialize's accesses, and how
  // many there are in all.
  static std::size_t ProbeStart() { return DecodeSequence().size() + kAdjustRows * AdjustRow(0, 0, 0, 0).size(); }
  static std::size_t PlatformLength(bool port_table) {
    return ProbeStart() + ProbeSequence(0, 0).size() + (port_table ? PortTableSequence().size() : 0);
  }

  // The accesses since mark after those of the SerialPlatformInitialize
  // call that comes first (with a serial port active: no port table).
  Accesses AfterPlatform(std::size_t mark = 0) {
    const Accesses all = Trace().Since(mark);
    const std::size_t platform = PlatformLength(false);
    EXPECT_GE(all.size(), platform) << model::ToString(all);
    return all.size() < platform ? Accesses{} : Accesses(all.begin() + platform, all.end());
  }

  // The programming writes of an initialisation, after its idle wait.
  static Accesses ProgramSequence(uint16_t divisor, uint8_t lcr = 0x03, uint8_t fcr = 0x01,
                                  uint64_t base = kCom1) {
    return {PortWrite(base + R_UART_LCR, B_UART_LCR_DLAB), PortWrite(base + R_UART_DLM, divisor >> 8),
            PortWrite(base + R_UART_DLL, divisor & 0xFF),  PortWrite(base + R_UART_LCR, lcr),
            PortWrite(base + R_UART_FCR, 0),               PortWrite(base + R_UART_FCR, fcr),
            PortWrite(base + R_UART_MCR, 0)};
  }

  model::Board board_;
  model::SerialPath serial_;
  host::Host host_;
};

inline std::string Bytes(std::size_t count, char first = 'A') {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>(first + i % 26));
  return s;
}

}  // namespace orlix::test
