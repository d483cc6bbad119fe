// What EDK II's AutoGen.c gives CmosTool beyond the driver's host build
// (which brings the CMOS access protocol's GUID), for its host build.
extern "C" {
#include <Uefi.h>
#include <Protocol/ShellParameters.h>
}

extern "C" {
EFI_GUID gEfiShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
}
