// Compiled apart from the tests: the package's register headers bring
// MdePkg's types.
#include "PackageRegisters.h"

#include <Base.h>
#include <IndustryStandard/PciExpress21.h>
#include <Register/PchRtcRegs.h>
#include <Register/SerialPortRegs.h>

namespace orlix::board::test {

// Turns the package's register macros into typed constants that the tests can link against without
// including its headers.
const uint16_t kRtcIndex = R_RTC_INDEX;
const uint16_t kRtcTarget = R_RTC_TARGET;
const uint16_t kRtcExtIndex = R_RTC_EXT_INDEX;
const uint16_t kRtcExtTarget = R_RTC_EXT_TARGET;
const uint16_t kUartBase = V_SIO_COM_A_BASE;
const uint16_t kUartModemControl = V_SIO_COM_A_BASE + R_UART_MCR;
const uint8_t kConsoleRateByte = R_CMOS_CONSOLE_RATE;
// ECAM puts the bus at bit 20, the device at bit 15 and the function at bit 12, so B0:D31:F0
// register 0xF0 gives 0xF80F0.
const uint64_t kLpcRcbaInEcam = PCI_ECAM_ADDRESS(PCI_BUS_NUMBER_PCH_LPC, PCI_DEVICE_NUMBER_PCH_LPC,
                                                 PCI_FUNCTION_NUMBER_PCH_LPC, R_PCH_LPC_RCBA);

}  // namespace orlix::board::test
