// Consumers are C drivers: every public header must compile as C, warnings
// as errors, included on its own and all together.
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
#include <OrlixSerialPciPath.h>
#include <Library/OrlixSbBaseLib.h>
#include <Register/PchRtcRegs.h>
#include <Library/SerialPlatformInitLib.h>
#include <Register/SerialPortRegs.h>

static const CMOS_CHECKSUM_ENTRY  mRows[] = { ORLIX_CMOS_CHECKSUM_ROWS };

const CMOS_CHECKSUM_ENTRY *
PublicHeadersSelectRow (
  UINT32  Bank,
  UINT8   Offset
  )
{
  return CmosLayoutChecksumRowForWrite (mRows, sizeof (mRows) / sizeof (mRows[0]), Bank, Offset);
}

// The layout's checksum expressions, expanded in C as a consumer that
// verifies a region would expand them.
BOOLEAN
PublicHeadersChecksumStoredAs (
  CMOS_CHECKSUM_TYPE  Type,
  UINT16              Sum,
  UINT8               AtOffset,
  UINT8               AtNext
  )
{
  UINT16  Checksum;

  if (!CMOS_LAYOUT_CHECKSUM_KNOWN (Type)) {
    return FALSE;
  }

  Checksum = CMOS_LAYOUT_CHECKSUM_OF (Type, Sum);
  return (BOOLEAN)((CMOS_LAYOUT_CHECKSUM_BYTE (Checksum, 0) == AtOffset) &&
                   (CMOS_LAYOUT_CHECKSUM_BYTE (Checksum, 1) == AtNext) &&
                   (CMOS_LAYOUT_STORED_CHECKSUM (AtOffset, AtNext) == Checksum));
}
