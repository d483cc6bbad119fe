// The platform model stands for the hardware, so it states the hardware's
// registers itself, and its default board holds what the platform's build
// settings and CMOS layout expect. Each fact the model restates from the
// package is checked here against the package's headers and settings: a
// change on one side alone fails this build or this test.
#include <gtest/gtest.h>

#include "CmosOracle.h"
#include "orlix/host/Host.h"
#include "orlix/model/Board.h"
#include "orlix/model/BootServices.h"
#include "orlix/model/LocalApic.h"
#include "orlix/model/LpcBridge.h"
#include "orlix/model/Pci.h"
#include "orlix/model/PciBridge.h"
#include "orlix/model/PciUart.h"
#include "orlix/model/RootComplexBlock.h"
#include "orlix/model/Rtc.h"
#include "orlix/model/SerialPath.h"
#include "orlix/model/SuperIo.h"
#include "orlix/model/Uart16550.h"

extern "C" {
#include <Uefi.h>
#include <IndustryStandard/Pci22.h>
#include <Register/PchRtcRegs.h>
#include <Register/SerialPortRegs.h>
}

namespace orlix::test {
namespace {

using namespace model;

// RTC and CMOS.
static_assert(Rtc::kBase + Rtc::kRegIndex == R_RTC_INDEX && Rtc::kBase + Rtc::kRegData == R_RTC_TARGET);
// The model keeps a base and small offsets while the package names whole port numbers, so the sum
// is what has to agree.
static_assert(Rtc::kBase + Rtc::kRegExtIndex == R_RTC_EXT_INDEX && Rtc::kBase + Rtc::kRegExtData == R_RTC_EXT_TARGET);
// Both masks apply to the same index register: one picks the byte, the other is the NMI bit that
// travels with it.
static_assert(Rtc::kIndexSelect == B_RTC_INDEX_SELECT && Rtc::kNmiDisable == B_RTC_INDEX_NMI_DIS);
// The select bits run from bit 0 upwards without a gap, so the mask plus one is the number of
// bytes an index can reach: bits 6:0 give 0x7F + 1 = 0x80.
static_assert(CmosBank::kSize == B_RTC_INDEX_SELECT + 1);

// LPC bridge, PCI configuration, root complex block.
static_assert(LpcBridge::kAddress.bus == PCI_BUS_NUMBER_PCH_LPC &&
              LpcBridge::kAddress.device == PCI_DEVICE_NUMBER_PCH_LPC &&
              LpcBridge::kAddress.function == PCI_FUNCTION_NUMBER_PCH_LPC);
// Offsets in the bridge's configuration space. Were one to differ, the model would keep a base
// address in a register the driver never touches.
static_assert(LpcBridge::kRegAcpiBase == R_PCH_LPC_ACPI_BASE && LpcBridge::kRegGpioBase == R_PCH_LPC_GPIO_BASE &&
              LpcBridge::kRegRcba == R_PCH_LPC_RCBA);
static_assert(LpcBridge::kRegIoDecode == R_PCH_LPC_IO_DEC && LpcBridge::kRegIoEnables == R_PCH_LPC_IO_EN);
// Each enable is a separate bit of the I/O enable register, so each is compared by itself.
static_assert(LpcBridge::kEnableComA == B_PCH_LPC_IO_EN_COMA && LpcBridge::kEnableComB == B_PCH_LPC_IO_EN_COMB &&
              LpcBridge::kEnableFdd == B_PCH_LPC_IO_EN_FDD && LpcBridge::kEnableKbc == B_PCH_LPC_IO_EN_KBC);
// The model holds COM B's field as a shift count and the package as a value already in place, so 1
// is shifted before comparing. COM A at 3F8 is the all-zero setting, for which the model side here
// has no constant, so the package's value is compared with 0.
static_assert(LpcBridge::kFdd370 == V_PCH_LPC_IO_DEC_FDD_370 && (1 << LpcBridge::kComBShift) == V_PCH_LPC_IO_DEC_COMB_2F8 &&
              V_PCH_LPC_IO_DEC_COMA_3F8 == 0);
// Only the base is named on the model side; the data port is checked as the address port plus 4,
// the width of the 32-bit address register.
static_assert(LegacyConfigPorts::kBase == R_PCI_CONFIG_ADDRESS && R_PCI_CONFIG_DATA == LegacyConfigPorts::kBase + 4 &&
              LegacyConfigPorts::kEnable == B_PCI_CONFIG_ENABLE);
static_assert(RootComplexBlock::kRegGcs == R_PCH_RCRB_GCS && RootComplexBlock::kAltAccessEnable == B_PCH_RCRB_GCS_AME);

// Super I/O and the UART.
static_assert(SuperIo::kBase + SuperIo::kPortIndex == R_SIO_CONFIG_INDEX &&
              SuperIo::kBase + SuperIo::kPortData == R_SIO_CONFIG_DATA);
static_assert(SuperIo::kRegLogicalDevice == R_SIO_LOGICAL_DEVICE && SuperIo::kRegActivate == R_SIO_ACTIVATE);
static_assert(SuperIo::kRegBaseHigh == R_SIO_BASE_HIGH && SuperIo::kRegBaseLow == R_SIO_BASE_LOW &&
              SuperIo::kRegInterrupt == R_SIO_IRQ);
static_assert(SuperIo::kActive == B_SIO_ACTIVATE);
static_assert(Uart16550::kCom1 == V_SIO_COM_A_BASE && SerialPath::kComBBase == V_SIO_COM_B_BASE);
static_assert(SerialPath::kComADevice == V_SIO_LDN_COM_A && SerialPath::kComBDevice == V_SIO_LDN_COM_B);
static_assert(Uart16550::kRegData == R_UART_THR && Uart16550::kRegDivisorLow == R_UART_DLL &&
              Uart16550::kRegDivisorHigh == R_UART_DLM);
static_assert(Uart16550::kRegInterruptId == R_UART_IIR && Uart16550::kRegFifoControl == R_UART_FCR &&
              Uart16550::kRegLineControl == R_UART_LCR && Uart16550::kRegModemControl == R_UART_MCR &&
              Uart16550::kRegLineStatus == R_UART_LSR && Uart16550::kRegModemStatus == R_UART_MSR);
static_assert(Uart16550::kDivisorLatchAccess == B_UART_LCR_DLAB && Uart16550::kHoldingEmpty == B_UART_LSR_THRE &&
              Uart16550::kTransmitterEmpty == B_UART_LSR_TEMT);
static_assert(Uart16550::kFifoEnable == B_UART_FCR_FIFOE && Uart16550::kFifo64 == B_UART_FCR_FIFO64);
static_assert(Uart16550::kCts == B_UART_MSR_CTS && Uart16550::kDsr == B_UART_MSR_DSR);
static_assert(Uart16550::kBreak == B_UART_LCR_BREAK && Uart16550::kLoopback == B_UART_MCR_LOOPBACK);

// The PCI path's bridge and UART, against MdePkg's and the package's names.
static_assert(PciBridge::kRegCommand == PCI_COMMAND_OFFSET && PciUart::kRegCommand == PCI_COMMAND_OFFSET);
static_assert(PciBridge::kRegSecondaryBus == PCI_BRIDGE_SECONDARY_BUS_REGISTER_OFFSET &&
              PciBridge::kRegSubordinateBus == PCI_BRIDGE_SUBORDINATE_BUS_REGISTER_OFFSET);
static_assert(PciBridge::kRegIoBase == R_PCI_BRIDGE_IO_BASE && PciBridge::kRegIoLimit == R_PCI_BRIDGE_IO_LIMIT &&
              PciBridge::kRegMemoryBase == R_PCI_BRIDGE_MEMORY_BASE &&
              PciBridge::kRegMemoryLimit == R_PCI_BRIDGE_MEMORY_LIMIT &&
              PciBridge::kRegIoBaseUpper == R_PCI_BRIDGE_IO_BASE_UPPER &&
              PciBridge::kRegIoLimitUpper == R_PCI_BRIDGE_IO_LIMIT_UPPER && PciBridge::kIo32 == B_PCI_BRIDGE_IO_32BIT);
static_assert(PciUart::kRegBar0 == PCI_BASE_ADDRESSREG_OFFSET && PciUart::kIoDecode == EFI_PCI_COMMAND_IO_SPACE &&
              PciUart::kMemoryDecode == EFI_PCI_COMMAND_MEMORY_SPACE);
static_assert(PciConfigSpace::kPowerState == B_PCI_PMCSR_POWER_STATE && PciConfigSpace::kD3hot == V_PCI_PMCSR_D3HOT);
static_assert(PciConfigSpace::kD3hotRecoveryNs == V_PCI_D3HOT_RECOVERY_US * 1000ull);

// The firmware's status codes and boot-service values.
static_assert(status::kSuccess == EFI_SUCCESS && status::kInvalidParameter == EFI_INVALID_PARAMETER &&
              status::kUnsupported == EFI_UNSUPPORTED && status::kDeviceError == EFI_DEVICE_ERROR &&
              status::kOutOfResources == EFI_OUT_OF_RESOURCES && status::kNotFound == EFI_NOT_FOUND &&
              status::kAccessDenied == EFI_ACCESS_DENIED);
// These are the model's own copies of two enumerators, compared as plain numbers.
static_assert(kEfiBootServicesData == EfiBootServicesData && kEfiNativeInterface == EFI_NATIVE_INTERFACE);

// The settings are reset first so that values changed by an earlier test cannot decide the result.
// The base must match exactly; the model's window may be smaller than the configured size but not
// larger. The built board is asked as well, since the constant alone does not show that Board uses
// it.
TEST(ModelDrift, DefaultBoardPutsThePciExpressWindowWhereThePlatformSettingsSay) {
  host::ResetPcds();
  EXPECT_EQ(EcamWindow::kDefaultBase, gHostPcd_PcdPciExpressBaseAddress);
  EXPECT_LE(EcamWindow::kSize, gHostPcd_PcdPciExpressBaseSize);
  Board board;
  EXPECT_EQ(board.EcamBase(), gHostPcd_PcdPciExpressBaseAddress);
}

// MdePkg's timer library takes the APIC timer's rate from PcdFSBClock; the
// model's APIC counts at its own bus clock.
TEST(ModelDrift, TheApicTimerCountsAtTheBusClockTheTimerLibraryIsBuiltFor) {
  host::ResetPcds();
  EXPECT_EQ(LocalApic::kBusClockHz, gHostPcd_PcdFSBClock);
}

// Both banks are filled before any row is checked, because a row may name either one. A default
// byte changed inside a region without its checksum fails here, and the message gives the bank and
// the checksum's offset.
TEST(ModelDrift, DefaultCmosVerifiesUnderEveryRowOfTheLayout) {
  CmosImage cmos;
  for (unsigned bank = 0; bank < 2; ++bank) cmos.banks[bank] = Board::DefaultCmos(bank);
  for (const CmosRegion& region : CmosRegions()) {
    EXPECT_TRUE(RegionVerifies(cmos, region)) << "bank " << region.bank << " region at " << int(region.checksum);
  }
}

}  // namespace
}  // namespace orlix::test
