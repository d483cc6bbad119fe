// The serial console's host build settings and their reset to this build's
// values.
#include "orlix/host/Host.h"

namespace {

// Device 0xFF first: the UART is not a PCI device.
const unsigned char kNoPciPath[] = {0xFF, 0x00, 0x00, 0x00};

void ResetSerialPcds() {
  gHostPcd_PcdSerialUseMmio = 0;
  gHostPcd_PcdSerialRegisterBase = 0x3F8;
  gHostPcd_PcdSerialPciDevicePath = kNoPciPath;
  gHostPcd_PcdSerialLineControl = 0x03;
  gHostPcd_PcdSerialFifoControl = 0x07;
  gHostPcd_PcdSerialExtendedTxFifoSize = 64;
  gHostPcd_PcdSerialUseHardwareFlowControl = 0;
  gHostPcd_PcdSerialDetectCable = 0;
}

const bool kRegistered = (orlix::host::RegisterPcdReset(ResetSerialPcds), true);

}  // namespace

extern "C" {
unsigned char gHostPcd_PcdSerialUseMmio = 0;
unsigned long long gHostPcd_PcdSerialRegisterBase = 0x3F8;
const void* gHostPcd_PcdSerialPciDevicePath = kNoPciPath;
unsigned char gHostPcd_PcdSerialLineControl = 0x03;
unsigned char gHostPcd_PcdSerialFifoControl = 0x07;
unsigned int gHostPcd_PcdSerialExtendedTxFifoSize = 64;
unsigned char gHostPcd_PcdSerialUseHardwareFlowControl = 0;
unsigned char gHostPcd_PcdSerialDetectCable = 0;
}
