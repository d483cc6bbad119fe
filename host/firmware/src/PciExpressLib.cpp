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

// Maps PCI Express configuration accesses of 8, 16 and 32 bits onto the Mmio functions of the same
// width. Each accessor asserts the address, compares it with the window size, and only then adds
// the base and makes the access. The mask is an int that sign-extends when combined with a 64-bit
// UINTN, so bits 32 to 63 are checked as well as 28 to 31.
#define ASSERT_INVALID_PCI_ADDRESS(A)  ASSERT (((A) & ~0xfffffff) == 0)

namespace {

inline UINTN Window(UINTN Address) { return (UINTN)PcdGet64(PcdPciExpressBaseAddress) + Address; }
// Takes the offset before the base is added. The size itself is already outside: with a size of
// 0x1000, 0xFFF is the last address let through.
inline bool Outside(UINTN Address) { return Address >= (UINTN)PcdGet64(PcdPciExpressBaseSize); }

}  // namespace

extern "C" {

// Nothing is registered, so the answer is the same for every address that passes the assertion.
RETURN_STATUS EFIAPI PciExpressRegisterForRuntimeAccess(UINTN Address) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return RETURN_UNSUPPORTED;
}

// The conditional evaluates one side only, so an address outside the window causes no bus access
// and gives 0xFF.
UINT8 EFIAPI PciExpressRead8(UINTN Address) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT8)-1 : MmioRead8(Window(Address));
}
// Outside the window the result is 0xFF whatever Value was, so a caller cannot take the result as
// proof of a write.
UINT8 EFIAPI PciExpressWrite8(UINTN Address, UINT8 Value) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT8)-1 : MmioWrite8(Window(Address), Value);
}
// A read followed by a write of the same register, not one atomic step.
UINT8 EFIAPI PciExpressOr8(UINTN Address, UINT8 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT8)-1 : MmioOr8(Window(Address), OrData);
}
UINT8 EFIAPI PciExpressAnd8(UINTN Address, UINT8 AndData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT8)-1 : MmioAnd8(Window(Address), AndData);
}
// The AND comes first, so a bit cleared by AndData can be set again by OrData: 0x5A with 0xF0 and
// 0x03 becomes 0x53.
UINT8 EFIAPI PciExpressAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT8)-1 : MmioAndThenOr8(Window(Address), AndData, OrData);
}

UINT16 EFIAPI PciExpressRead16(UINTN Address) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT16)-1 : MmioRead16(Window(Address));
}
UINT16 EFIAPI PciExpressWrite16(UINTN Address, UINT16 Value) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT16)-1 : MmioWrite16(Window(Address), Value);
}
UINT16 EFIAPI PciExpressOr16(UINTN Address, UINT16 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT16)-1 : MmioOr16(Window(Address), OrData);
}
// AndData names the bits to keep: 0x00FF clears the high byte of the register.
UINT16 EFIAPI PciExpressAnd16(UINTN Address, UINT16 AndData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT16)-1 : MmioAnd16(Window(Address), AndData);
}
UINT16 EFIAPI PciExpressAndThenOr16(UINTN Address, UINT16 AndData, UINT16 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT16)-1 : MmioAndThenOr16(Window(Address), AndData, OrData);
}

UINT32 EFIAPI PciExpressRead32(UINTN Address) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT32)-1 : MmioRead32(Window(Address));
}
UINT32 EFIAPI PciExpressWrite32(UINTN Address, UINT32 Value) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT32)-1 : MmioWrite32(Window(Address), Value);
}
// Outside the window OrData plays no part and the result is 0xFFFFFFFF.
UINT32 EFIAPI PciExpressOr32(UINTN Address, UINT32 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT32)-1 : MmioOr32(Window(Address), OrData);
}
UINT32 EFIAPI PciExpressAnd32(UINTN Address, UINT32 AndData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT32)-1 : MmioAnd32(Window(Address), AndData);
}
// Replaces a field in one call: 0x12345678 with AndData 0xFFFF0000 and OrData 0xABCD becomes
// 0x1234ABCD.
UINT32 EFIAPI PciExpressAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData) {
  ASSERT_INVALID_PCI_ADDRESS(Address);
  return Outside(Address) ? (UINT32)-1 : MmioAndThenOr32(Window(Address), AndData, OrData);
}

}  // extern "C"
