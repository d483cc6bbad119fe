// Consumers are C drivers: every public header must compile as C, warnings
// as errors, included on its own and all together.
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
#include <Library/OrlixCmosLayoutLib.h>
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

// The layout library's checksum rules, called from C as a consumer that
// verifies a region would call them.
BOOLEAN
PublicHeadersChecksumStoredAs (
  CMOS_CHECKSUM_TYPE  Type,
  UINT16              Sum,
  UINT8               AtOffset,
  UINT8               AtNext
  )
{
  UINT16  Checksum;

  if (!CmosLayoutChecksumKnown (Type)) {
    return FALSE;
  }

  Checksum = CmosLayoutChecksumOf (Type, Sum);
  return (BOOLEAN)((CmosLayoutChecksumByte (Checksum, 0) == AtOffset) &&
                   (CmosLayoutChecksumByte (Checksum, 1) == AtNext) &&
                   (CmosLayoutStoredChecksum (AtOffset, AtNext) == Checksum));
}
