// The port and MMIO instructions for MdePkg's own IoLib on the host. The
// library hands them to these functions, as a TD guest hands them to its
// host, when IsTdxGuest says so: here the model board makes every access,
// and so puts it in its trace. The library around them (alignment checks,
// register filters, fences, read-modify-writes) is MdePkg's, as linked
// into the image.
extern "C" {
#include <Base.h>
#include "IoLibTdx.h"
}

#include "orlix/host/Host.h"

namespace {

orlix::model::Board& Board() { return orlix::host::Host::Current().Board(); }

template <class T>
T PortIn(UINTN Port) {
  return static_cast<T>(Board().IoRead(static_cast<uint16_t>(Port), sizeof(T)));
}

template <class T>
T PortOut(UINTN Port, T Value) {
  Board().IoWrite(static_cast<uint16_t>(Port), sizeof(T), Value);
  return Value;
}

template <class T>
T MemIn(UINTN Address) {
  return static_cast<T>(Board().MmioRead(Address, sizeof(T)));
}

template <class T>
T MemOut(UINTN Address, T Value) {
  Board().MmioWrite(Address, sizeof(T), Value);
  return Value;
}

}  // namespace

extern "C" {

BOOLEAN EFIAPI IsTdxGuest(VOID) { return TRUE; }

UINT8 EFIAPI TdIoRead8(UINTN Port) { return PortIn<UINT8>(Port); }
UINT16 EFIAPI TdIoRead16(UINTN Port) { return PortIn<UINT16>(Port); }
UINT32 EFIAPI TdIoRead32(UINTN Port) { return PortIn<UINT32>(Port); }
UINT8 EFIAPI TdIoWrite8(UINTN Port, UINT8 Value) { return PortOut<UINT8>(Port, Value); }
UINT16 EFIAPI TdIoWrite16(UINTN Port, UINT16 Value) { return PortOut<UINT16>(Port, Value); }
UINT32 EFIAPI TdIoWrite32(UINTN Port, UINT32 Value) { return PortOut<UINT32>(Port, Value); }

UINT8 EFIAPI TdMmioRead8(UINTN Address) { return MemIn<UINT8>(Address); }
UINT16 EFIAPI TdMmioRead16(UINTN Address) { return MemIn<UINT16>(Address); }
UINT32 EFIAPI TdMmioRead32(UINTN Address) { return MemIn<UINT32>(Address); }
UINT8 EFIAPI TdMmioWrite8(UINTN Address, UINT8 Value) { return MemOut<UINT8>(Address, Value); }
UINT16 EFIAPI TdMmioWrite16(UINTN Address, UINT16 Value) { return MemOut<UINT16>(Address, Value); }
UINT32 EFIAPI TdMmioWrite32(UINTN Address, UINT32 Value) { return MemOut<UINT32>(Address, Value); }

}  // extern "C"
