/** @file
  Names of the UEFI status codes, as the package's applications print a
  status: EFI_SUCCESS, EFI_NOT_FOUND, ... (PrintLib's %r would print "Not
  Found"). One table, private to the package (C++), which the emulated
  board's reports and the host tests' oracle use as well.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CMOS_TOOL_STATUS_NAMES_H_
#define CMOS_TOOL_STATUS_NAMES_H_

extern "C" {
#include <Uefi.h>
}

struct CMOS_TOOL_STATUS_NAME {
  EFI_STATUS     Status;
  const CHAR8    *Name;
};

//
// Every code of UefiBaseType.h, errors and warnings.
//
inline constexpr CMOS_TOOL_STATUS_NAME  mCmosToolStatusNames[] = {
  { EFI_SUCCESS,               "EFI_SUCCESS"               },
  { EFI_LOAD_ERROR,            "EFI_LOAD_ERROR"            },
  { EFI_INVALID_PARAMETER,     "EFI_INVALID_PARAMETER"     },
  { EFI_UNSUPPORTED,           "EFI_UNSUPPORTED"           },
  { EFI_BAD_BUFFER_SIZE,       "EFI_BAD_BUFFER_SIZE"       },
  { EFI_BUFFER_TOO_SMALL,      "EFI_BUFFER_TOO_SMALL"      },
  { EFI_NOT_READY,             "EFI_NOT_READY"             },
  { EFI_DEVICE_ERROR,          "EFI_DEVICE_ERROR"          },
  { EFI_WRITE_PROTECTED,       "EFI_WRITE_PROTECTED"       },
  { EFI_OUT_OF_RESOURCES,      "EFI_OUT_OF_RESOURCES"      },
  { EFI_VOLUME_CORRUPTED,      "EFI_VOLUME_CORRUPTED"      },
  { EFI_VOLUME_FULL,           "EFI_VOLUME_FULL"           },
  { EFI_NO_MEDIA,              "EFI_NO_MEDIA"              },
  { EFI_MEDIA_CHANGED,         "EFI_MEDIA_CHANGED"         },
  { EFI_NOT_FOUND,             "EFI_NOT_FOUND"             },
  { EFI_ACCESS_DENIED,         "EFI_ACCESS_DENIED"         },
  { EFI_NO_RESPONSE,           "EFI_NO_RESPONSE"           },
  { EFI_NO_MAPPING,            "EFI_NO_MAPPING"            },
  { EFI_TIMEOUT,               "EFI_TIMEOUT"               },
  { EFI_NOT_STARTED,           "EFI_NOT_STARTED"           },
  { EFI_ALREADY_STARTED,       "EFI_ALREADY_STARTED"       },
  { EFI_ABORTED,               "EFI_ABORTED"               },
  { EFI_ICMP_ERROR,            "EFI_ICMP_ERROR"            },
  { EFI_TFTP_ERROR,            "EFI_TFTP_ERROR"            },
  { EFI_PROTOCOL_ERROR,        "EFI_PROTOCOL_ERROR"        },
  { EFI_INCOMPATIBLE_VERSION,  "EFI_INCOMPATIBLE_VERSION"  },
  { EFI_SECURITY_VIOLATION,    "EFI_SECURITY_VIOLATION"    },
  { EFI_CRC_ERROR,             "EFI_CRC_ERROR"             },
  { EFI_END_OF_MEDIA,          "EFI_END_OF_MEDIA"          },
  { EFI_END_OF_FILE,           "EFI_END_OF_FILE"           },
  { EFI_INVALID_LANGUAGE,      "EFI_INVALID_LANGUAGE"      },
  { EFI_COMPROMISED_DATA,      "EFI_COMPROMISED_DATA"      },
  { EFI_HTTP_ERROR,            "EFI_HTTP_ERROR"            },
  { EFI_WARN_UNKNOWN_GLYPH,    "EFI_WARN_UNKNOWN_GLYPH"    },
  { EFI_WARN_DELETE_FAILURE,   "EFI_WARN_DELETE_FAILURE"   },
  { EFI_WARN_WRITE_FAILURE,    "EFI_WARN_WRITE_FAILURE"    },
  { EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL" },
  { EFI_WARN_STALE_DATA,       "EFI_WARN_STALE_DATA"       },
  { EFI_WARN_FILE_SYSTEM,      "EFI_WARN_FILE_SYSTEM"      },
};

/**
  The EFI_xxx name of a status.

  @param[in] Status  Any status.

  @return Its name, or NULL for a code UEFI does not define.
**/
constexpr const CHAR8 *
CmosToolStatusName (
  EFI_STATUS  Status
  )
{
  for (const CMOS_TOOL_STATUS_NAME &Entry : mCmosToolStatusNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }

  return NULL;
}

#endif
