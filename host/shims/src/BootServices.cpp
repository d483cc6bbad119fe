// The boot services and system table the firmware would hand the image, over
// the model's boot services; MdePkg's own UefiBootServicesTableLib holds
// gImageHandle, gST and gBS. Members nothing on the host calls stay NULL, so
// a call of one fails loudly.
extern "C" {
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

#include "ShimInternal.h"
#include "orlix/host/Host.h"

namespace {

using orlix::host::Host;
namespace model = orlix::model;

// Routes the pool and protocol calls that firmware makes through gBS to the model board's boot
// services. The wrappers look up Host::Current() on each call, so these two static tables can
// serve one Host after another. Pointers cross into the model as 64-bit numbers and GUIDs as raw
// bytes, and results are turned back on the way out. InstallTables must run before firmware code
// uses gBS or gST, and RemoveTables nulls both.
EFI_BOOT_SERVICES mBootServices;
EFI_SYSTEM_TABLE mSystemTable;

// Copies the GUID's bytes as they lie in memory, with no field reordering. The pointer is read
// unchecked, so callers rule out NULL first.
model::Guid ToModel(const EFI_GUID* guid) {
  model::Guid g;
  std::memcpy(g.data(), guid, g.size());
  return g;
}

EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer) {
  uint64_t address = 0;
  EFI_STATUS status = Host::Current().Board().Boot().AllocatePool(
      static_cast<uint32_t>(PoolType), Size, Buffer ? &address : nullptr);
  // Under AddressSanitizer the arena starts out poisoned; only the Size bytes asked for are
  // opened, so the guard bytes behind them still trap an overrun.
  if (!EFI_ERROR(status)) orlix::host::detail::UnpoisonPool(address, Size);
  // A failed allocation overwrites the caller's pointer with NULL, so no stale address survives
  // it.
  if (Buffer) *Buffer = EFI_ERROR(status) ? NULL : reinterpret_cast<VOID*>(address);
  return status;
}

EFI_STATUS EFIAPI HostFreePool(VOID* Buffer) {
  return Host::Current().Board().Boot().FreePool(reinterpret_cast<uint64_t>(Buffer));
}

EFI_STATUS EFIAPI HostInstallProtocolInterface(EFI_HANDLE* Handle, EFI_GUID* Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID* Interface) {
  // Both pointers are read below, before the model could judge them, so NULL has to be refused
  // here.
  if (Handle == NULL || Protocol == NULL) return EFI_INVALID_PARAMETER;
  uint64_t handle = reinterpret_cast<uint64_t>(*Handle);
  EFI_STATUS status = Host::Current().Board().Boot().InstallProtocolInterface(
      &handle, ToModel(Protocol), static_cast<uint32_t>(InterfaceType),
      reinterpret_cast<uint64_t>(Interface));
  // The caller's handle changes only on success; a NULL *Handle goes in as 0 and comes back as
  // whatever the model put in its place.
  if (!EFI_ERROR(status)) *Handle = reinterpret_cast<EFI_HANDLE>(handle);
  return status;
}

EFI_STATUS EFIAPI HostLocateProtocol(EFI_GUID* Protocol, VOID* Registration, VOID** Interface) {
  if (Protocol == NULL) return EFI_INVALID_PARAMETER;
  uint64_t interface = 0;
  EFI_STATUS status = Host::Current().Board().Boot().LocateProtocol(
      ToModel(Protocol), reinterpret_cast<uint64_t>(Registration), Interface ? &interface : nullptr);
  // Written whatever the status: interface starts at 0, so the caller gets NULL unless the model
  // stored something.
  if (Interface) *Interface = reinterpret_cast<VOID*>(interface);
  return status;
}

EFI_STATUS EFIAPI HostHandleProtocol(EFI_HANDLE Handle, EFI_GUID* Protocol, VOID** Interface) {
  if (Protocol == NULL) return EFI_INVALID_PARAMETER;
  uint64_t interface = 0;
  EFI_STATUS status = Host::Current().Board().Boot().HandleProtocol(
      reinterpret_cast<uint64_t>(Handle), ToModel(Protocol), Interface ? &interface : nullptr);
  if (Interface) *Interface = reinterpret_cast<VOID*>(interface);
  return status;
}

}  // namespace

namespace orlix::host::detail {

void InstallTables(uint64_t image_handle) {
  // Clearing first keeps unset services NULL and drops changes made to the table under an earlier
  // Host.
  std::memset(&mBootServices, 0, sizeof mBootServices);
  mBootServices.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  mBootServices.Hdr.Revision = EFI_BOOT_SERVICES_REVISION;
  mBootServices.Hdr.HeaderSize = sizeof mBootServices;
  mBootServices.AllocatePool = HostAllocatePool;
  mBootServices.FreePool = HostFreePool;
  mBootServices.InstallProtocolInterface = HostInstallProtocolInterface;
  mBootServices.LocateProtocol = HostLocateProtocol;
  mBootServices.HandleProtocol = HostHandleProtocol;

  std::memset(&mSystemTable, 0, sizeof mSystemTable);
  mSystemTable.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
  mSystemTable.Hdr.HeaderSize = sizeof mSystemTable;
  mSystemTable.BootServices = &mBootServices;

  gImageHandle = reinterpret_cast<EFI_HANDLE>(image_handle);
  gST = &mSystemTable;
  gBS = &mBootServices;
}

// Only the global pointers are cleared; the tables keep their contents until the next
// InstallTables.
void RemoveTables() {
  gImageHandle = NULL;
  gST = NULL;
  gBS = NULL;
}

void* ImageHandle() { return reinterpret_cast<void*>(Host::kImageHandle); }
void* SystemTable() { return &mSystemTable; }

}  // namespace orlix::host::detail
