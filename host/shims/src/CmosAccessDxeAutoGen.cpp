// What EDK II's AutoGen.c gives the CMOS access driver, for its host build.
extern "C" {
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
}

extern "C" {
EFI_GUID gEfiOrlixCmosAccessProtocolGuid = EFI_ORLIX_CMOS_ACCESS_PROTOCOL_GUID;
GLOBAL_REMOVE_IF_UNREFERENCED const CHAR8* const gEfiCallerBaseName = "OrlixCmosAccessDxe";
}
