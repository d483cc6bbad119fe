// What the MdePkg a host test is built against puts into an assertion
// report, read from that MdePkg's own macros, never copied from one
// release: ORLIX_MDEPKG_EXPANSION (ASSERT_EFI_ERROR (Status)) is the text
// the macro expands to in this source, and ReportIn finds the DebugAssert
// call there, with the source name its _ASSERT gives (__FILE__ or
// __FILE_NAME__, by release and compiler) and the expression it quotes
// (EFI_ERROR's expansion differs between releases). The source using it
// includes MdePkg's DebugLib.h; an unknown macro expands to no report.
#pragma once

#include <cstddef>
#include <string>

#define ORLIX_MDEPKG_QUOTE(...) #__VA_ARGS__
#define ORLIX_MDEPKG_EXPANSION(...) ORLIX_MDEPKG_QUOTE(__VA_ARGS__)

namespace orlix::test {

struct MdePkgReport {
  std::string file;        // as the report names the source
  std::string expression;  // as the report quotes it
  bool found = false;
};

namespace mdepkg_report_detail {

// The C string literal at text[at] (after blanks), unescaped; at moves past it.
inline bool Literal(const std::string& text, std::size_t& at, std::string& value) {
  at = text.find_first_not_of(" \t", at);
  if (at == std::string::npos || text[at] != '"') return false;
  value.clear();
  for (++at; at < text.size(); ++at) {
    if (text[at] == '"') {
      ++at;
      return true;
    }
    if (text[at] == '\\' && at + 1 < text.size()) ++at;
    value += text[at];
  }
  return false;
}

}  // namespace mdepkg_report_detail

// The first DebugAssert (FILE, LINE, EXPRESSION) call in an expansion, or
// the first after the text `after` (the report a branch of the macro makes:
// ASSERT_PROTOCOL_ALREADY_INSTALLED's after LocateProtocol finds the GUID).
inline MdePkgReport ReportIn(const std::string& expansion, const std::string& after = "") {
  MdePkgReport report;
  const std::string call = "DebugAssert";
  std::size_t at = after.empty() ? 0 : expansion.find(after);
  if (at == std::string::npos) return report;
  for (;; ++at) {  // the call, not DebugAssertEnabled ()
    at = expansion.find(call, at);
    if (at == std::string::npos) return report;
    const std::size_t open = expansion.find_first_not_of(" \t", at + call.size());
    if (open != std::string::npos && expansion[open] == '(') {
      at = open + 1;
      break;
    }
  }
  if (!mdepkg_report_detail::Literal(expansion, at, report.file)) return report;
  at = expansion.find(',', at);
  if (at == std::string::npos) return report;
  at = expansion.find(',', at + 1);  // past the line number
  if (at == std::string::npos) return report;
  ++at;
  report.found = mdepkg_report_detail::Literal(expansion, at, report.expression);
  return report;
}

}  // namespace orlix::test
