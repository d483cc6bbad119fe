// The CPU's part of BaseLib on the host: the fence, the breakpoint and the
// dead loop (which the host only counts), the spin-wait hint, and RDMSR,
// which the board answers; MdePkg's C parts are compiled.
extern "C" {
#include <Base.h>
#include <Library/BaseLib.h>
}

#include <atomic>

#include "orlix/host/Host.h"

extern "C" {

VOID EFIAPI MemoryFence(VOID) { std::atomic_signal_fence(std::memory_order_seq_cst); }

VOID EFIAPI CpuBreakpoint(VOID) { orlix::host::Host::Current().RecordBreakpoint(); }

VOID EFIAPI CpuDeadLoop(VOID) { orlix::host::Host::Current().RecordDeadLoop(); }

VOID EFIAPI CpuPause(VOID) {}

UINT64 EFIAPI AsmReadMsr64(IN UINT32 Index) { return orlix::host::Host::Current().Board().ReadMsr(Index); }

}  // extern "C"
