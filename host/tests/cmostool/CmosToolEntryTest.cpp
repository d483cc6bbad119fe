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

EFI_STATUS EFIAPI CmosToolMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
}

namespace orlix::test {
namespace {

// A console that keeps what it is sent, as text.
struct Console {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;
  std::string* text;

  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
    std::string& text = *reinterpret_cast<Console*>(self)->text;
    for (; *string != 0; string++) text.push_back(*string < 0x80 ? static_cast<char>(*string) : '?');
    return EFI_SUCCESS;
  }
};

static_assert(std::is_standard_layout<Console>::value && offsetof(Console, protocol) == 0, "This is the console");

// What one start of the tool returned and sent to each stream.
struct Started {
  EFI_STATUS status;
  std::string out;
  std::string err;
};

class CmosToolEntry : public CmosFixture {
 protected:
  CmosToolEntry() {
    out_.protocol.OutputString = Console::OutputString;
    out_.text = &out_text_;
    err_.protocol.OutputString = Console::OutputString;
    err_.text = &err_text_;
    gST->ConOut = &out_.protocol;
    gST->StdErr = &err_.protocol;
  }

  // The tool started by the shell: its parameters on a handle of its own.
  Started Shell(std::initializer_list<const char*> words) {
    Args line(words);
    EFI_SHELL_PARAMETERS_PROTOCOL parameters = {};
    EFI_HANDLE handle = NULL;
    parameters.Argv = const_cast<CHAR16**>(line.Argv());
    parameters.Argc = line.Argc();
    EXPECT_EQ(
        gBS->InstallProtocolInterface(&handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &parameters),
        EFI_SUCCESS);
    return Start(handle);
  }

  Started Start(EFI_HANDLE handle) {
    out_text_.clear();
    err_text_.clear();
    const EFI_STATUS status = CmosToolMain(handle, gST);
    return Started{status, out_text_, err_text_};
  }

  Console out_{};
  Console err_{};
  std::string out_text_;
  std::string err_text_;
};

// Lines as a console receives them: PrintLib turns each line feed into CR LF.
std::string Lines(std::initializer_list<const char*> each) {
  std::string text;
  for (const char* line : each) text += std::string(line) + "\r\n";
  return text;
}

TEST_F(CmosToolEntry, WhatTheToolFoundGoesToStandardOutputAlone) {
  StartDriverOverZeroedBanks();

  Started run = Shell({"write", "1", "0x41", "7"});

  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out, Lines({"bank 1 offset 0x41 <- 0x07; checksum of bank 1 0x40-0x5D, sum at 0x5E/0x5F recomputed"}));
  EXPECT_EQ(run.err, "");

  run = Shell({"read", "--port", "0x72", "0x41"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out, Lines({"index port 0x72 offset 0x41 = 0x07"}));
  EXPECT_EQ(run.err, "");

  run = Shell({"dump", "1"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out.substr(0, run.out.find("10:")), Lines({
                                                        "bank 1, offsets 0x00-0x7F:",
                                                        "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
                                                        "00:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                                    }));
  EXPECT_EQ(run.err, "");

  run = Shell({"help"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out.substr(0, run.out.find("\r\n") + 2), Lines({"usage: CmosTool read BANK OFFSET"}));
  EXPECT_EQ(run.err, "");

  // A bad checksum is a finding, not a complaint: the report stays whole on
  // standard output, and the status says what was found.
  Bank(1).Poke(0x42, 0x01);
  run = Shell({"verify"});
  EXPECT_EQ(run.status, EFI_CRC_ERROR);
  EXPECT_EQ(run.out, Lines({
                         "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x0000 computed 0x0000 OK",
                         "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0x0000 computed 0x0000 OK",
                         "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0007 computed 0x0008 BAD",
                         "verify: 1 of 3 regions BAD",
                     }));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(CmosToolEntry, EveryComplaintGoesToStandardErrorAlone) {
  const struct {
    std::initializer_list<const char*> words;
    bool driver;
    EFI_STATUS status;
    const char* error;
  } cases[] = {
      {{"read", "0"}, false, EFI_INVALID_PARAMETER, "CmosTool: read: missing OFFSET"},
      {{"frobnicate"},
       false,
       EFI_INVALID_PARAMETER,
       "CmosTool: unknown command 'frobnicate' (CmosTool help lists them)"},
      {{"read", "0", "0x10"},
       false,
       EFI_NOT_FOUND,
       "CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is OrlixCmosAccessDxe loaded?"},
      {{"read", "2", "0x10"},
       true,
       EFI_UNSUPPORTED,
       "CmosTool: read bank 2 offset 0x10: the driver refused: EFI_UNSUPPORTED"},
      {{"dump", "--port", "0x71"},
       true,
       EFI_UNSUPPORTED,
       "CmosTool: dump index port 0x71 offset 0x00: the driver refused: EFI_UNSUPPORTED"},
      {{"verify", "--port", "0x73"}, true, EFI_NOT_FOUND, "CmosTool: verify: index port 0x73 holds no checksum region"},
  };

  bool loaded = false;
  for (const auto& c : cases) {
    if (c.driver && !loaded) {
      StartDriverOverZeroedBanks();
      loaded = true;
    }
    const Started run = Shell(c.words);
    EXPECT_EQ(run.status, c.status) << c.error;
    EXPECT_EQ(run.err, Lines({c.error}));
    EXPECT_EQ(run.out, "") << c.error;
  }
}

TEST_F(CmosToolEntry, StartedOutsideTheShellItSaysSoOnStandardError) {
  StartDriverOverZeroedBanks();

  // An image handle that carries something, but no shell parameters.
  EFI_GUID other = {0x0C3B1F7E, 0x5A2D, 0x4E86, {0x9F, 0x10, 0x6B, 0x2C, 0x7D, 0x8E, 0x4A, 0x53}};
  UINT8 nothing = 0;
  EFI_HANDLE handle = NULL;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &other, EFI_NATIVE_INTERFACE, &nothing), EFI_SUCCESS);

  // The status in its MdePkg name (%r): a message for the user, not a code.
  const Started run = Start(handle);

  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_EQ(run.err, Lines({"CmosTool: start me from the UEFI shell (no shell parameters: Unsupported)"}));
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orlix::test
