// The assertion sink: DebugLib for the host, whose assertions and messages
// are recorded by the Host session instead of going out on a serial port.
// The property mask is a host build setting, so a test can switch it; the
// print level comes from MdePkg's own DebugPrintErrorLevelLib, as in the
// image.
extern "C" {
#include <Base.h>
#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/PcdLib.h>
}

#include "orlix/host/Host.h"

using orlix::host::Host;

extern "C" {

VOID EFIAPI DebugPrint(UINTN ErrorLevel, CONST CHAR8* Format, ...) {
  bool printed = (ErrorLevel & GetDebugPrintErrorLevel()) != 0;
  Host::Current().RecordMessage(ErrorLevel, Format, printed);
}

VOID EFIAPI DebugAssert(CONST CHAR8* FileName, UINTN LineNumber, CONST CHAR8* Description) {
  Host& host = Host::Current();
  host.RecordAssertion(FileName, LineNumber, Description);
  // What follows a report in the firmware: a breakpoint, else a dead loop
  // (which the host only counts).
  if ((PcdGet8(PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    host.RecordBreakpoint();
  } else if ((PcdGet8(PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    host.RecordDeadLoop();
  }
}

BOOLEAN EFIAPI DebugAssertEnabled(VOID) {
  return (PcdGet8(PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugPrintEnabled(VOID) {
  return (PcdGet8(PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugPrintLevelEnabled(CONST UINTN ErrorLevel) {
  return (ErrorLevel & PcdGet32(PcdFixedDebugPrintErrorLevel)) != 0;
}

}  // extern "C"
