/*
 * Runs shell commands through popen, collecting their output, and quotes strings for use in them.
 */
#include "orlix/board/Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace orlix::board {

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  // No escape works inside single quotes, so a quote closes them, adds \' and reopens: a'b becomes
  // 'a'\''b'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orlix::board
