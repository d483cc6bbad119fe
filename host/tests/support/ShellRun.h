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
  Args(std::initializer_list<const char*> words) {
    text_.push_back(Wide("CmosTool"));
    for (const char* word : words) text_.push_back(Wide(word));
    for (auto& text : text_) argv_.push_back(text.data());
  }

  Args(const Args&) = delete;  // Argv points into this object's own text

  static std::vector<CHAR16> Wide(const char* ascii) {
    std::vector<CHAR16> text;
    for (; *ascii != '\0'; ascii++) text.push_back(static_cast<CHAR16>(static_cast<unsigned char>(*ascii)));
    text.push_back(0);
    return text;
  }

  UINTN Argc() const { return argv_.size(); }
  CHAR16* const* Argv() const { return argv_.data(); }

 private:
  std::vector<std::vector<CHAR16>> text_;
  std::vector<CHAR16*> argv_;
};

// One run of the tool: its status and the lines it printed.
struct ShellRun {
  EFI_STATUS status;
  std::vector<std::string> out;
  std::vector<std::string> err;

  static VOID Collect(VOID* context, BOOLEAN is_error, const CHAR8* text) {
    auto* run = static_cast<ShellRun*>(context);
    (is_error ? run->err : run->out).push_back(text);
  }
};

inline ShellRun RunCmosTool(const Args& args, const CMOS_TOOL_LOCATOR& locator) {
  ShellRun run{EFI_SUCCESS, {}, {}};
  run.status = CmosToolRun(args.Argc(), args.Argv(), locator, CMOS_TOOL_OUTPUT{ShellRun::Collect, &run});
  return run;
}
