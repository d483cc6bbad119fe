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

#include "SerialConsole.h"

extern "C" {
#include <Register/PchRtcRegs.h>
#include <Library/SerialPlatformInitLib.h>
#include <Library/SerialPortLib.h>
#include <Register/SerialPortRegs.h>
#include <OrlixSerialPciPath.h>
}

namespace orlix::test {

using model::Access;
using model::PortRead;
using model::PortWrite;
using Accesses = std::vector<Access>;

constexpr uint16_t kCom1 = 0x3F8;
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

  // Super I/O serial ports as an earlier stage left them set up.
  void SioAlreadySetUp() { Sio().SetActivate(V_SIO_LDN_COM_A, V_SIO_ACTIVE); }

  // Accesses of one call to the UART's eight registers.
  static Accesses UartPart(const Accesses& accesses, uint64_t base = kCom1) {
    Accesses out;
    for (const Access& a : accesses) {
      if (a.IsPort() && a.address >= base && a.address < base + 8) out.push_back(a);
    }
    return out;
  }

  static Accesses Concat(std::initializer_list<Accesses> parts) {
    Accesses out;
    for (const Accesses& p : parts) out.insert(out.end(), p.begin(), p.end());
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
