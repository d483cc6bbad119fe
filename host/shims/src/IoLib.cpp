// IoLib for the host: every port and MMIO access goes to the model board's
// buses, and so into its trace. Alignment is asserted as the firmware's
// library asserts it; MMIO addresses are model addresses, never host memory.
extern "C" {
#include <Base.h>
#include <Library/DebugLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
}

#include "orlix/host/Host.h"

namespace {

using orlix::host::Host;

// Funnels port and MMIO accesses of 8 to 64 bits into four small templates that call the current
// host's board, so nothing here keeps state of its own. The exported functions assert alignment
// where the width needs it and then call PortIn, PortOut, MemIn or MemOut. The Or, And and
// AndThenOr functions go through Modify, whose template arguments are those same exported
// accessors, so a read-modify-write reaches the board as a separate read and write. A board must
// be reachable through Host::Current() before the first access.
template <class T>
T PortIn(UINTN Port) {
  // Only the low 16 bits of Port reach the board, so 0x10070 reads port 0x70; callers' alignment
  // assertions look at the full value.
  return static_cast<T>(Host::Current().Board().IoRead(static_cast<uint16_t>(Port), sizeof(T)));
}

template <class T>
T PortOut(UINTN Port, T Value) {
  Host::Current().Board().IoWrite(static_cast<uint16_t>(Port), sizeof(T), Value);
  // This is the value passed in, not a read back from the port, so a register that ignores some
  // bits still appears to have taken them.
  return Value;
}

template <class T>
T MemIn(UINTN Address) {
  // The fences on both sides keep ordinary memory accesses from being moved across the device
  // access, which matters when code shares memory with a device.
  MemoryFence();
  T value = static_cast<T>(Host::Current().Board().MmioRead(Address, sizeof(T)));
  MemoryFence();
  return value;
}

template <class T>
T MemOut(UINTN Address, T Value) {
  MemoryFence();
  Host::Current().Board().MmioWrite(Address, sizeof(T), Value);
  MemoryFence();
  return Value;
}

// Read-modify-writes: one read, then one write of the same width, each
// through the library's own accessor (so alignment is asserted as there).
template <class T, T(EFIAPI* Read)(UINTN), T(EFIAPI* Write)(UINTN, T)>
struct Modify {
  // The result is what was written, not what the register holds afterwards: a read of 0x81 with
  // OrData 0x02 writes and returns 0x83.
  static T Or(UINTN At, T OrData) { return Write(At, Read(At) | OrData); }
  static T And(UINTN At, T AndData) { return Write(At, Read(At) & AndData); }
  // AND comes before OR, so a bit cleared by AndData and set by OrData ends up set: 0xF3 with
  // AndData 0x0F and OrData 0x04 gives 0x03, then 0x07.
  static T AndThenOr(UINTN At, T AndData, T OrData) { return Write(At, (Read(At) & AndData) | OrData); }
};

using Io8 = Modify<UINT8, IoRead8, IoWrite8>;
using Io16 = Modify<UINT16, IoRead16, IoWrite16>;
using Io32 = Modify<UINT32, IoRead32, IoWrite32>;
using Mmio8 = Modify<UINT8, MmioRead8, MmioWrite8>;
using Mmio16 = Modify<UINT16, MmioRead16, MmioWrite16>;
using Mmio32 = Modify<UINT32, MmioRead32, MmioWrite32>;

}  // namespace

extern "C" {

UINT8 EFIAPI IoRead8(UINTN Port) { return PortIn<UINT8>(Port); }
UINT8 EFIAPI IoWrite8(UINTN Port, UINT8 Value) { return PortOut<UINT8>(Port, Value); }

UINT16 EFIAPI IoRead16(UINTN Port) {
  // The assertion does not adjust the port: if ASSERT returns, the access goes out at the odd port
  // as given.
  ASSERT((Port & 1) == 0);
  return PortIn<UINT16>(Port);
}
UINT16 EFIAPI IoWrite16(UINTN Port, UINT16 Value) {
  ASSERT((Port & 1) == 0);
  return PortOut<UINT16>(Port, Value);
}

UINT32 EFIAPI IoRead32(UINTN Port) {
  ASSERT((Port & 3) == 0);
  return PortIn<UINT32>(Port);
}
UINT32 EFIAPI IoWrite32(UINTN Port, UINT32 Value) {
  ASSERT((Port & 3) == 0);
  return PortOut<UINT32>(Port, Value);
}

UINT8 EFIAPI IoOr8(UINTN Port, UINT8 OrData) { return Io8::Or(Port, OrData); }
UINT8 EFIAPI IoAnd8(UINTN Port, UINT8 AndData) { return Io8::And(Port, AndData); }
UINT8 EFIAPI IoAndThenOr8(UINTN Port, UINT8 AndData, UINT8 OrData) {
  return Io8::AndThenOr(Port, AndData, OrData);
}
// An odd port meets the assertion in IoRead16 and, if that returns, once more in IoWrite16.
UINT16 EFIAPI IoOr16(UINTN Port, UINT16 OrData) { return Io16::Or(Port, OrData); }
UINT16 EFIAPI IoAnd16(UINTN Port, UINT16 AndData) { return Io16::And(Port, AndData); }
UINT16 EFIAPI IoAndThenOr16(UINTN Port, UINT16 AndData, UINT16 OrData) {
  return Io16::AndThenOr(Port, AndData, OrData);
}
UINT32 EFIAPI IoOr32(UINTN Port, UINT32 OrData) { return Io32::Or(Port, OrData); }
UINT32 EFIAPI IoAnd32(UINTN Port, UINT32 AndData) { return Io32::And(Port, AndData); }
UINT32 EFIAPI IoAndThenOr32(UINTN Port, UINT32 AndData, UINT32 OrData) {
  return Io32::AndThenOr(Port, AndData, OrData);
}

UINT8 EFIAPI MmioRead8(UINTN Address) { return MemIn<UINT8>(Address); }
UINT8 EFIAPI MmioWrite8(UINTN Address, UINT8 Value) { return MemOut<UINT8>(Address, Value); }

UINT16 EFIAPI MmioRead16(UINTN Address) {
  ASSERT((Address & 1) == 0);
  return MemIn<UINT16>(Address);
}
UINT16 EFIAPI MmioWrite16(UINTN Address, UINT16 Value) {
  ASSERT((Address & 1) == 0);
  return MemOut<UINT16>(Address, Value);
}

UINT32 EFIAPI MmioRead32(UINTN Address) {
  ASSERT((Address & 3) == 0);
  return MemIn<UINT32>(Address);
}
UINT32 EFIAPI MmioWrite32(UINTN Address, UINT32 Value) {
  ASSERT((Address & 3) == 0);
  return MemOut<UINT32>(Address, Value);
}

// The 64-bit width has a plain read and write here but no Modify alias, so a caller combines bits
// itself.
UINT64 EFIAPI MmioRead64(UINTN Address) {
  ASSERT((Address & 7) == 0);
  return MemIn<UINT64>(Address);
}
UINT64 EFIAPI MmioWrite64(UINTN Address, UINT64 Value) {
  ASSERT((Address & 7) == 0);
  return MemOut<UINT64>(Address, Value);
}

UINT8 EFIAPI MmioOr8(UINTN Address, UINT8 OrData) { return Mmio8::Or(Address, OrData); }
UINT8 EFIAPI MmioAnd8(UINTN Address, UINT8 AndData) { return Mmio8::And(Address, AndData); }
UINT8 EFIAPI MmioAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData) {
  return Mmio8::AndThenOr(Address, AndData, OrData);
}
UINT16 EFIAPI MmioOr16(UINTN Address, UINT16 OrData) { return Mmio16::Or(Address, OrData); }
UINT16 EFIAPI MmioAnd16(UINTN Address, UINT16 AndData) { return Mmio16::And(Address, AndData); }
UINT16 EFIAPI MmioAndThenOr16(UINTN Address, UINT16 AndData, UINT16 OrData) {
  return Mmio16::AndThenOr(Address, AndData, OrData);
}
UINT32 EFIAPI MmioOr32(UINTN Address, UINT32 OrData) { return Mmio32::Or(Address, OrData); }
UINT32 EFIAPI MmioAnd32(UINTN Address, UINT32 AndData) { return Mmio32::And(Address, AndData); }
UINT32 EFIAPI MmioAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData) {
  return Mmio32::AndThenOr(Address, AndData, OrData);
}

}  // extern "C"
