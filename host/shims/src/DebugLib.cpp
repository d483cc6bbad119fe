// DebugLib for the host: assertions and messages are recorded by the Host
// session instead of going out on a serial port. The property mask and the
// print level are the host build settings, so a test can switch them.
extern "C" {
#include <Base.h>
#include <Library/DebugLib.h>
}

#include <cstring>

#include "orlix/host/Host.h"

using orlix::host::Host;

extern "C" {

VOID EFIAPI DebugPrint(UINTN ErrorLevel, CONST CHAR8* Format, ...) {
  bool printed = (ErrorLevel & gHostPcd_PcdDebugPrintErrorLevel) != 0;
  Host::Current().RecordMessage(ErrorLevel, Format, printed);
}

VOID EFIAPI DebugVPrint(UINTN ErrorLevel, CONST CHAR8* Format, VA_LIST VaListMarker) {
  DebugPrint(ErrorLevel, Format);
}

VOID EFIAPI DebugBPrint(UINTN ErrorLevel, CONST CHAR8* Format, BASE_LIST BaseListMarker) {
  DebugPrint(ErrorLevel, Format);
}

VOID EFIAPI DebugAssert(CONST CHAR8* FileName, UINTN LineNumber, CONST CHAR8* Description) {
  Host& host = Host::Current();
  host.RecordAssertion(FileName, LineNumber, Description);
  // What follows a report in the firmware: a breakpoint, else a dead loop
  // (which the host only counts).
  if ((gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    host.RecordBreakpoint();
  } else if ((gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    host.RecordDeadLoop();
  }
}

VOID* EFIAPI DebugClearMemory(VOID* Buffer, UINTN Length) {
  return std::memset(Buffer, gHostPcd_PcdDebugClearMemoryValue, Length);
}

BOOLEAN EFIAPI DebugAssertEnabled(VOID) {
  return (gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugPrintEnabled(VOID) {
  return (gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugCodeEnabled(VOID) {
  return (gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_DEBUG_CODE_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugClearMemoryEnabled(VOID) {
  return (gHostPcd_PcdDebugPropertyMask & DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED) != 0;
}

BOOLEAN EFIAPI DebugPrintLevelEnabled(CONST UINTN ErrorLevel) {
  return (ErrorLevel & gHostPcd_PcdFixedDebugPrintErrorLevel) != 0;
}

}  // extern "C"
