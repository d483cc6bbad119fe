// PciLib for the host, over PciExpressLib as the firmware binds it: the two
// address encodings are the same.
extern "C" {
#include <Base.h>
#include <Library/PciExpressLib.h>
#include <Library/PciLib.h>
}

extern "C" {

// Forwards PCI configuration calls to the PciExpress function of the same width and operation,
// with the address unchanged. The address assertion, the window test and the MMIO access all
// happen there, so this layer adds no check and holds no state.
RETURN_STATUS EFIAPI PciRegisterForRuntimeAccess(UINTN Address) {
  return PciExpressRegisterForRuntimeAccess(Address);
}

UINT8 EFIAPI PciRead8(UINTN Address) { return PciExpressRead8(Address); }
// The result is Value only inside the window; past its end nothing is written and 0xFF comes back.
UINT8 EFIAPI PciWrite8(UINTN Address, UINT8 Value) { return PciExpressWrite8(Address, Value); }
// The operation is passed on whole, not built from PciRead8 and PciWrite8, so the address is
// asserted and tested against the window once for the read and write together.
UINT8 EFIAPI PciOr8(UINTN Address, UINT8 OrData) { return PciExpressOr8(Address, OrData); }
UINT8 EFIAPI PciAnd8(UINTN Address, UINT8 AndData) { return PciExpressAnd8(Address, AndData); }
UINT8 EFIAPI PciAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData) {
  return PciExpressAndThenOr8(Address, AndData, OrData);
}

UINT16 EFIAPI PciRead16(UINTN Address) { return PciExpressRead16(Address); }
UINT16 EFIAPI PciWrite16(UINTN Address, UINT16 Value) { return PciExpressWrite16(Address, Value); }
UINT16 EFIAPI PciOr16(UINTN Address, UINT16 OrData) { return PciExpressOr16(Address, OrData); }
UINT16 EFIAPI PciAnd16(UINTN Address, UINT16 AndData) { return PciExpressAnd16(Address, AndData); }
UINT16 EFIAPI PciAndThenOr16(UINTN Address, UINT16 AndData, UINT16 OrData) {
  return PciExpressAndThenOr16(Address, AndData, OrData);
}

UINT32 EFIAPI PciRead32(UINTN Address) { return PciExpressRead32(Address); }
UINT32 EFIAPI PciWrite32(UINTN Address, UINT32 Value) { return PciExpressWrite32(Address, Value); }
UINT32 EFIAPI PciOr32(UINTN Address, UINT32 OrData) { return PciExpressOr32(Address, OrData); }
UINT32 EFIAPI PciAnd32(UINTN Address, UINT32 AndData) { return PciExpressAnd32(Address, AndData); }
UINT32 EFIAPI PciAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData) {
  return PciExpressAndThenOr32(Address, AndData, OrData);
}

}  // extern "C"
