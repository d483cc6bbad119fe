// The ports, registers and CMOS bytes the image tests use to find accesses
// in a trace, from the package's register headers (PackageRegisters.cpp).
// What the tests expect on those registers stays written in the tests.
#pragma once

#include <cstdint>

namespace orlix::board::test {

extern const uint16_t kRtcIndex;         // bank 0 index, NMI-disable bit 7
extern const uint16_t kRtcTarget;        // bank 0 data
extern const uint16_t kRtcExtIndex;      // bank 1 index
extern const uint16_t kRtcExtTarget;     // bank 1 data
extern const uint16_t kUartBase;         // the console UART (COM A)
extern const uint16_t kUartModemControl;  // its modem control register, programmed last
extern const uint8_t kConsoleRateByte;   // the bank 0 byte that picks the console rate
extern const uint64_t kLpcRcbaInEcam;    // LPC bridge's RCBA register, offset in the ECAM window

}  // namespace orlix::board::test
