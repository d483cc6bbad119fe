/** @file
  UEFI text (CHAR16) from C++ literals, made by the compiler. C++ gives L"..."
  the type wchar_t and u"..." char16_t, neither of which is CHAR16, so the
  applications write their names once, as MdePkg's L"..." macros or plain
  literals, and take them widened to CHAR16 arrays at compile time.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_WIDE_TEXT_H_
#define ORLIX_WIDE_TEXT_H_

extern "C" {
#include <Uefi.h>
}

template<UINTN Length>
struct WIDE_TEXT {
  CHAR16    Text[Length];
};

/**
  The text of a narrow or wide literal as CHAR16, terminating NUL included.
  Each character must fit 16 bits: the literals are ASCII names.

  @param[in] Literal  The literal.

  @return Its CHAR16 copy; .Text is the string.
**/
template<typename CHAR, UINTN Length>
constexpr WIDE_TEXT<Length>
WideText (
  const CHAR  (&Literal)[Length]
  )
{
  WIDE_TEXT<Length>  Wide {};

  for (UINTN Index = 0; Index < Length; Index++) {
    if constexpr (sizeof (CHAR) == 1) {
      // A narrow character is a byte, never a negative number.
      Wide.Text[Index] = static_cast<UINT8>(Literal[Index]);
    } else {
      Wide.Text[Index] = static_cast<CHAR16>(Literal[Index]);
    }
  }

  return Wide;
}

#endif
