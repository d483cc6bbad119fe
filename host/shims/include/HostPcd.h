/*
  Build settings of the host build, force-included into every host
  compilation of package sources, shims and tests in place of AutoGen.h's
  PCD part. Each setting is a host global that a test may change; the
  defaults are those of Platform/OrlixCmosAccessPkg.dsc (MdePkg.dec's where
  the .dsc sets none), and orlix::host::ResetPcds() puts them back.

  To add a setting, in a header of your own passed to
  orlix_host_firmware(... PCD_HEADERS ...):
    ORLIX_HOST_PCD (UINT32-as-C-type, PcdName);
    #define _PCD_GET_MODE_32_PcdName    gHostPcd_PcdName   (PcdGet32)
    #define _PCD_VALUE_PcdName          gHostPcd_PcdName   (FixedPcdGet32)
    #define _gPcd_BinaryPatch_PcdName   gHostPcd_PcdName   (PatchPcdGet32)
  define the global in a source of yours, and register the function that
  sets your defaults with orlix::host::RegisterPcdReset (registering applies
  them, so they are written once, there). Use plain C types here (this
  header comes before Base.h): unsigned char for UINT8 and BOOLEAN,
  unsigned short, unsigned int, unsigned long long for UINT64.
*/
#ifndef ORLIX_HOST_PCD_H_
#define ORLIX_HOST_PCD_H_

#ifdef __cplusplus
#define ORLIX_HOST_PCD(CType, Name)  extern "C" CType gHostPcd_##Name
#else
#define ORLIX_HOST_PCD(CType, Name)  extern CType gHostPcd_##Name
#endif

ORLIX_HOST_PCD (unsigned char, PcdDebugPropertyMask);
#define _PCD_GET_MODE_8_PcdDebugPropertyMask  gHostPcd_PcdDebugPropertyMask
#define _PCD_VALUE_PcdDebugPropertyMask       gHostPcd_PcdDebugPropertyMask

ORLIX_HOST_PCD (unsigned int, PcdFixedDebugPrintErrorLevel);
#define _PCD_GET_MODE_32_PcdFixedDebugPrintErrorLevel  gHostPcd_PcdFixedDebugPrintErrorLevel
#define _PCD_VALUE_PcdFixedDebugPrintErrorLevel        gHostPcd_PcdFixedDebugPrintErrorLevel

ORLIX_HOST_PCD (unsigned int, PcdDebugPrintErrorLevel);
#define _PCD_GET_MODE_32_PcdDebugPrintErrorLevel  gHostPcd_PcdDebugPrintErrorLevel
#define _PCD_VALUE_PcdDebugPrintErrorLevel        gHostPcd_PcdDebugPrintErrorLevel
#define _gPcd_BinaryPatch_PcdDebugPrintErrorLevel gHostPcd_PcdDebugPrintErrorLevel

ORLIX_HOST_PCD (unsigned long long, PcdPciExpressBaseAddress);
#define _PCD_GET_MODE_64_PcdPciExpressBaseAddress  gHostPcd_PcdPciExpressBaseAddress
#define _PCD_VALUE_PcdPciExpressBaseAddress        gHostPcd_PcdPciExpressBaseAddress
#define _gPcd_BinaryPatch_PcdPciExpressBaseAddress gHostPcd_PcdPciExpressBaseAddress

ORLIX_HOST_PCD (unsigned long long, PcdPciExpressBaseSize);
#define _PCD_GET_MODE_64_PcdPciExpressBaseSize  gHostPcd_PcdPciExpressBaseSize
#define _PCD_VALUE_PcdPciExpressBaseSize        gHostPcd_PcdPciExpressBaseSize

ORLIX_HOST_PCD (unsigned int, PcdMaximumAsciiStringLength);
#define _PCD_GET_MODE_32_PcdMaximumAsciiStringLength  gHostPcd_PcdMaximumAsciiStringLength
#define _PCD_VALUE_PcdMaximumAsciiStringLength        gHostPcd_PcdMaximumAsciiStringLength

ORLIX_HOST_PCD (unsigned int, PcdMaximumUnicodeStringLength);
#define _PCD_GET_MODE_32_PcdMaximumUnicodeStringLength  gHostPcd_PcdMaximumUnicodeStringLength
#define _PCD_VALUE_PcdMaximumUnicodeStringLength        gHostPcd_PcdMaximumUnicodeStringLength

#endif
