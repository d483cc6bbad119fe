// MemoryAllocationLib for the host: boot-services pool through gBS.
extern "C" {
#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

extern "C" {

// Serves pool requests from boot-services data through gBS, which must be set before the first
// call; a failed allocation comes back as NULL, and the status is dropped.
VOID* EFIAPI AllocatePool(UINTN AllocationSize) {
  VOID* buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, AllocationSize, &buffer))) return NULL;
  return buffer;
}

VOID* EFIAPI AllocateZeroPool(UINTN AllocationSize) {
  VOID* buffer = AllocatePool(AllocationSize);
  // A failed allocation has no buffer to clear.
  if (buffer != NULL) std::memset(buffer, 0, AllocationSize);
  return buffer;
}

VOID EFIAPI FreePool(VOID* Buffer) { gBS->FreePool(Buffer); }

}  // extern "C"
