// PciExpressLib for the host, as the firmware's library works: configuration
// registers are MMIO at PcdPciExpressBaseAddress + Address, so the trace
// shows each ECAM access. An address with a bit above 27 set is asserted; an
// address beyond PcdPciExpressBaseSize reads all ones and is not written.
extern "C" {
#include <Base.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PciExpressLib.h>
}

#define ASSERT_INVALID_PCI_ADDRESS(A)  ASSERT (((A) & ~0xfffffff) == 0)

namespace {

inline UINTN Window(UINTN Address) { return (UINTN)PcdGet64(PcdPciExpressBaseAddress) + Address; }
inline bool Outside(UINTN Address) { return Address >= (UINTN)PcdGet64(PcdPciExpressBaseSize); }

// Every access: the address asserted, then the MMIO access in the window,
// or all ones for an address past its end.
template <class T, class... Data>
T InWindow(UINTN Address, T(EFIAPI* Access)(UINTN, Data...), Data... data) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? static_cast<T>(-1) : Access(Window(Address), data...);
}

}  // namespace

extern "C" {

RETURN_STATUS EFIAPI PciExpressRegisterForRuntimeAccess(UINTN Address) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return RETURN_UNSUPPORTED;
}

UINT8 EFIAPI PciExpressRead8(UINTN Address) { return InWindow(Address, MmioRead8); }
UINT8 EFIAPI PciExpressWrite8(UINTN Address, UINT8 Value) { return InWindow(Address, MmioWrite8, Value); }
UINT8 EFIAPI PciExpressOr8(UINTN Address, UINT8 OrData) { return InWindow(Address, MmioOr8, OrData); }
UINT8 EFIAPI PciExpressAnd8(UINTN Address, UINT8 AndData) { return InWindow(Address, MmioAnd8, AndData); }
UINT8 EFIAPI PciExpressAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData) {
  return InWindow(Address, MmioAndThenOr8, AndData, OrData);
}

UINT16 EFIAPI PciExpressRead16(UINTN Address) { return InWindow(Address, MmioRead16); }
UINT16 EFIAPI PciExpressWrite16(UINTN Address, UINT16 Value) { return InWindow(Address, MmioWrite16, Value); }
UINT16 EFIAPI PciExpressOr16(UINTN Address, UINT16 OrData) { return InWindow(Address, MmioOr16, OrData); }
UINT16 EFIAPI PciExpressAnd16(UINTN Address, UINT16 AndData) { return InWindow(Address, MmioAnd16, AndData); }
UINT16 EFIAPI PciExpressAndThenOr16(UINTN Address, UINT16 AndData, UINT16 OrData) {
  return InWindow(Address, MmioAndThenOr16, AndData, OrData);
}

UINT32 EFIAPI PciExpressRead32(UINTN Address) { return InWindow(Address, MmioRead32); }
UINT32 EFIAPI PciExpressWrite32(UINTN Address, UINT32 Value) { return InWindow(Address, MmioWrite32, Value); }
UINT32 EFIAPI PciExpressOr32(UINTN Address, UINT32 OrData) { return InWindow(Address, MmioOr32, OrData); }
UINT32 EFIAPI PciExpressAnd32(UINTN Address, UINT32 AndData) { return InWindow(Address, MmioAnd32, AndData); }
UINT32 EFIAPI PciExpressAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData) {
  return InWindow(Address, MmioAndThenOr32, AndData, OrData);
}

}  // extern "C"
