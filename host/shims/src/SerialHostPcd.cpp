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

// Their values come from ResetSerialPcds, registered above.
extern "C" {
unsigned char gHostPcd_PcdSerialUseMmio;
unsigned long long gHostPcd_PcdSerialRegisterBase;
const void* gHostPcd_PcdSerialPciDevicePath;
unsigned char gHostPcd_PcdSerialLineControl;
unsigned char gHostPcd_PcdSerialFifoControl;
unsigned int gHostPcd_PcdSerialExtendedTxFifoSize;
unsigned char gHostPcd_PcdSerialUseHardwareFlowControl;
unsigned char gHostPcd_PcdSerialDetectCable;
}
