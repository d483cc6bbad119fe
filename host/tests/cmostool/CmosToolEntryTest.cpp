// CmosTool's UEFI entry as the shell starts it: the arguments come from the
// shell-parameters protocol on its image handle, and each kind of line
// reaches its own stream: tables, values and verify's report on standard
// output, every complaint on standard error (so that a redirected table
// stays clean). On the board and under QEMU both streams end on one
// console; here they are kept apart.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "CmosFixture.h"
#include "ShellRun.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleTextOut.h>

EFI_STATUS EFIAPI CmosToolMain (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}

namespace orlix::test {
namespace {

// A console that keeps what it is sent, as text.
struct Console {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL    Protocol;
  std::string                        *Text;

  static EFI_STATUS EFIAPI
  OutputString (
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
    CHAR16                           *String
    )
  {
    std::string  &Text = *reinterpret_cast<Console *>(This)->Text;

    for ( ; *String != 0; String++) {
      Text.push_back ((*String < 0x80) ? (char)*String : '?');
    }

    return EFI_SUCCESS;
  }
};

static_assert (std::is_standard_layout<Console>::value && (offsetof (Console, Protocol) == 0), "This is the console");

// What one start of the tool returned and sent to each stream.
struct Started {
  EFI_STATUS     Status;
  std::string    Out;
  std::string    Err;
};

class CmosToolEntry : public CmosFixture {
protected:
  CmosToolEntry (
    )
  {
    mOut.Protocol.OutputString = Console::OutputString;
    mOut.Text                  = &mOutText;
    mErr.Protocol.OutputString = Console::OutputString;
    mErr.Text                  = &mErrText;
    gST->ConOut                = &mOut.Protocol;
    gST->StdErr                = &mErr.Protocol;
  }

  void
  LoadDriver (
    )
  {
    Bank (0).Fill (0);
    Bank (1).Fill (0);
    ASSERT_EQ (
      CmosAccessEntryPoint (static_cast<EFI_HANDLE>(host_.ImageHandle ()), static_cast<EFI_SYSTEM_TABLE *>(host_.SystemTable ())),
      EFI_SUCCESS
      );
  }

  // The tool started by the shell: its parameters on a handle of its own.
  Started
  Shell (
    std::initializer_list<const char *>  Words
    )
  {
    Args                           Line (Words);
    EFI_SHELL_PARAMETERS_PROTOCOL  Parameters = {};
    EFI_HANDLE                     Handle     = NULL;

    Parameters.Argv = const_cast<CHAR16 **>(Line.Argv ());
    Parameters.Argc = Line.Argc ();
    EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &Parameters), EFI_SUCCESS);
    return Start (Handle);
  }

  Started
  Start (
    EFI_HANDLE  Handle
    )
  {
    mOutText.clear ();
    mErrText.clear ();

    EFI_STATUS  Status = CmosToolMain (Handle, gST);

    return Started { Status, mOutText, mErrText };
  }

  Console        mOut {};
  Console        mErr {};
  std::string    mOutText;
  std::string    mErrText;
};

// Lines as a console receives them: PrintLib turns each line feed into CR LF.
std::string
Lines (
  std::initializer_list<const char *>  Each
  )
{
  std::string  Text;

  for (const char *Line : Each) {
    Text += std::string (Line) + "\r\n";
  }

  return Text;
}

TEST_F (CmosToolEntry, WhatTheToolFoundGoesToStandardOutputAlone) {
  LoadDriver ();

  Started  R = Shell ({ "write", "1", "0x41", "7" });

  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out, Lines ({ "bank 1 offset 0x41 <- 0x07; checksum of bank 1 0x40-0x5D, sum at 0x5E/0x5F recomputed" }));
  EXPECT_EQ (R.Err, "");

  R = Shell ({ "read", "--port", "0x72", "0x41" });
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out, Lines ({ "index port 0x72 offset 0x41 = 0x07" }));
  EXPECT_EQ (R.Err, "");

  R = Shell ({ "dump", "1" });
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out.substr (0, R.Out.find ("10:")), Lines ({
    "bank 1, offsets 0x00-0x7F:",
    "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
    "00:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
  }));
  EXPECT_EQ (R.Err, "");

  R = Shell ({ "help" });
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out.substr (0, R.Out.find ("\r\n") + 2), Lines ({ "usage: CmosTool read BANK OFFSET" }));
  EXPECT_EQ (R.Err, "");

  // A bad checksum is a finding, not a complaint: the report stays whole on
  // standard output, and the status says what was found.
  Bank (1).Poke (0x42, 0x01);
  R = Shell ({ "verify" });
  EXPECT_EQ (R.Status, EFI_CRC_ERROR);
  EXPECT_EQ (R.Out, Lines ({
    "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x0000 computed 0x0000 OK",
    "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0x0000 computed 0x0000 OK",
    "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0007 computed 0x0008 BAD",
    "verify: 1 of 3 regions BAD",
  }));
  EXPECT_EQ (R.Err, "");
  EXPECT_TRUE (Assertions ().empty ());
}

TEST_F (CmosToolEntry, EveryComplaintGoesToStandardErrorAlone) {
  const struct {
    std::initializer_list<const char *>    Words;
    bool                                   Driver;
    EFI_STATUS                             Status;
    const char                             *Error;
  } Cases[] = {
    { { "read", "0" },                false, EFI_INVALID_PARAMETER, "CmosTool: read: missing OFFSET" },
    { { "frobnicate" },               false, EFI_INVALID_PARAMETER, "CmosTool: unknown command 'frobnicate' (CmosTool help lists them)" },
    { { "read", "0", "0x10" },        false, EFI_NOT_FOUND,
      "CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is OrlixCmosAccessDxe loaded?" },
    { { "read", "2", "0x10" },        true,  EFI_UNSUPPORTED,       "CmosTool: read bank 2 offset 0x10: the driver refused: EFI_UNSUPPORTED" },
    { { "dump", "--port", "0x71" },   true,  EFI_UNSUPPORTED,       "CmosTool: dump index port 0x71 offset 0x00: the driver refused: EFI_UNSUPPORTED" },
    { { "verify", "--port", "0x73" }, true,  EFI_NOT_FOUND,         "CmosTool: verify: index port 0x73 holds no checksum region" },
  };

  bool  Loaded = false;

  for (const auto &Case : Cases) {
    if (Case.Driver && !Loaded) {
      LoadDriver ();
      Loaded = true;
    }

    Started  R = Shell (Case.Words);

    EXPECT_EQ (R.Status, Case.Status) << Case.Error;
    EXPECT_EQ (R.Err, Lines ({ Case.Error }));
    EXPECT_EQ (R.Out, "") << Case.Error;
  }
}

TEST_F (CmosToolEntry, StartedOutsideTheShellItSaysSoOnStandardError) {
  LoadDriver ();

  // An image handle that carries something, but no shell parameters.
  EFI_GUID    Other   = { 0x0C3B1F7E, 0x5A2D, 0x4E86, { 0x9F, 0x10, 0x6B, 0x2C, 0x7D, 0x8E, 0x4A, 0x53 } };
  UINT8       Nothing = 0;
  EFI_HANDLE  Handle  = NULL;

  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &Other, EFI_NATIVE_INTERFACE, &Nothing), EFI_SUCCESS);

  // The status in its MdePkg name (%r): a message for the user, not a code.
  Started  R = Start (Handle);

  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (R.Err, Lines ({ "CmosTool: start me from the UEFI shell (no shell parameters: Unsupported)" }));
  EXPECT_EQ (R.Out, "");
}

} // namespace
} // namespace orlix::test
