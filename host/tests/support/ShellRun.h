// CmosTool started as the shell starts it, for the tests: the words of a
// command line as CHAR16 arguments, and what one run returned and printed.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "CmosToolLogic.h"

// Shell arguments as the shell hands them over: CHAR16 strings, Argv[0]
// the tool's name.
class Args {
public:
  Args (
    std::initializer_list<const char *>  Words
    )
  {
    mText.push_back (Wide ("CmosTool"));
    for (const char *Word : Words) {
      mText.push_back (Wide (Word));
    }

    for (auto &Text : mText) {
      mArgv.push_back (Text.data ());
    }
  }

  Args (const Args &) = delete;   // Argv points into this object's own text

  static std::vector<CHAR16>
  Wide (
    const char  *Ascii
    )
  {
    std::vector<CHAR16>  Text;

    for ( ; *Ascii != '\0'; Ascii++) {
      Text.push_back ((CHAR16)(unsigned char)*Ascii);
    }

    Text.push_back (0);
    return Text;
  }

  UINTN
  Argc (
    ) const
  {
    return mArgv.size ();
  }

  CHAR16 *const *
  Argv (
    ) const
  {
    return mArgv.data ();
  }

private:
  std::vector<std::vector<CHAR16> >  mText;
  std::vector<CHAR16 *>              mArgv;
};

// One run of the tool: its status and the lines it printed.
struct ShellRun {
  EFI_STATUS                  Status;
  std::vector<std::string>    Out;
  std::vector<std::string>    Err;

  static VOID
  Collect (
    VOID         *Context,
    BOOLEAN      IsError,
    const CHAR8  *Text
    )
  {
    auto  *R = static_cast<ShellRun *>(Context);

    (IsError ? R->Err : R->Out).push_back (Text);
  }
};

inline ShellRun
RunCmosTool (
  const Args               &A,
  const CMOS_TOOL_LOCATOR  &Locator
  )
{
  ShellRun  R { EFI_SUCCESS, {}, {} };

  R.Status = CmosToolRun (A.Argc (), A.Argv (), Locator, CMOS_TOOL_OUTPUT { ShellRun::Collect, &R });
  return R;
}
