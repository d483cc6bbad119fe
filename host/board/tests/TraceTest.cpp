// The session's bus trace (--trace): every access once, in order, under the
// step that made it, each with the register the model names. A write is read
// here the way a firmware engineer reads it: index save, the byte, the
// checksum recompute, the checksum bytes, the restore.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFixture.h"
#include "orlix/board/Session.h"

namespace orlix::board::test {
namespace {

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool IsAccess(const std::string& line) {
  for (const char* direction : {"  in  ", "  out ", "  rd  ", "  wr  "}) {
    if (line.rfind(direction, 0) == 0) return true;
  }
  return false;
}

// Walks a trace group forward: each Next finds the first line after the last
// one found that holds every part.
class Cursor {
 public:
  explicit Cursor(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  std::string Next(std::initializer_list<std::string> parts) {
    for (; at_ < lines_.size(); ++at_) {
      bool all = true;
      for (const std::string& p : parts) all = all && lines_[at_].find(p) != std::string::npos;
      if (all) return lines_[at_++];
    }
    std::string wanted;
    for (const std::string& p : parts) wanted += " [" + p + "]";
    ADD_FAILURE() << "no further line with" << wanted;
    return "";
  }
  // The access lines after the last one found.
  std::vector<std::string> Rest() const {
    std::vector<std::string> rest;
    for (std::size_t i = at_; i < lines_.size(); ++i) {
      if (IsAccess(lines_[i])) rest.push_back(lines_[i]);
    }
    return rest;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
};

// The value of an access line: "in  0x70 -> 0x6F  ..." gives "0x6F".
std::string ValueOf(const std::string& line) {
  const std::size_t arrow = line.find(" -> ") != std::string::npos ? line.find(" -> ") : line.find(" <- ");
  if (arrow == std::string::npos) return "";
  std::istringstream words(line.substr(arrow + 4));
  std::string value;
  words >> value;
  return value;
}

class TraceTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    char path[] = "/tmp/orlix-trace-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = path;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Runs the session with --trace FILE and reads the file.
  void RunTraced() {
    SessionOptions options;
    options.image = ORLIX_IMAGE;
    options.trace = true;
    options.trace_file = path_;
    ASSERT_EQ(RunSession(options, out_), 0) << out_.str();
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }

  // The lines under the heading that starts with title, up to the next one.
  std::vector<std::string> Group(const std::string& title) const {
    std::vector<std::string> group;
    bool in = false;
    for (const std::string& line : lines_) {
      if (line.rfind("== ", 0) == 0) {
        if (in) break;
        in = line.rfind("== " + title, 0) == 0;
        continue;
      }
      if (in) group.push_back(line);
    }
    EXPECT_FALSE(group.empty()) << "no group " << title;
    return group;
  }

  std::string path_;
  std::ostringstream out_;
  std::vector<std::string> lines_;
};

TEST_F(TraceTest, EveryAccessOnceUnderItsStepWithTheRegisterNamed) {
  RunTraced();
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.front().rfind("== start-up (", 0), 0u) << lines_.front();
  std::size_t listed = 0, announced = 0, headings = 0;
  for (const std::string& line : lines_) {
    if (line.rfind("== ", 0) == 0) {
      ++headings;
      announced += std::strtoul(line.substr(line.rfind('(') + 1).c_str(), nullptr, 10);
    } else if (IsAccess(line)) {
      ++listed;
      // Direction, address, value, then the register's name.
      EXPECT_FALSE(ValueOf(line).empty()) << line;
      EXPECT_GT(line.size(), 32u) << "no description: " << line;
    } else {
      EXPECT_EQ(line.rfind("  -- ", 0), 0u) << line;  // a service call or breakpoint between accesses
    }
  }
  EXPECT_EQ(headings, 11u);  // start-up and ten calls
  EXPECT_EQ(listed, announced);
  EXPECT_NE(out_.str().find("trace of " + std::to_string(listed) + " accesses in " + path_), std::string::npos)
      << out_.str();
  Cursor startup(Group("start-up"));
  startup.Next({"out 0xCF8 <- ", "PCI config address: B0:D31:F0 0x80, enabled"});
  startup.Next({"out 0xCFC <- ", "LPC 0x80 I/O decode ranges: COM A 0x3F8"});
  startup.Next({"out 0x370 <- 0x07", "Super I/O index: register 0x07 (logical device select)"});
  startup.Next({"out 0x3FB <- ", "UART LCR: ", "DLAB 1"});
  startup.Next({"out 0x3F8 <- ", "UART DLL (DLAB 1)"});
  startup.Next({"out 0x3FB <- 0x03", "UART LCR: 8 data bits, 1 stop bit, no parity, DLAB 0"});
  startup.Next({"-- boot service InstallProtocolInterface -> EFI_SUCCESS"});
}

TEST_F(TraceTest, AWriteSavesTheIndexesWritesRecomputesStoresTheChecksumAndRestores) {
  RunTraced();
  constexpr uint8_t kOffset = 0x20, kValue = 0x5A, kFirst = 0x10, kLast = 0x2D, kChecksum = 0x2E;
  auto cmos = model::Board::DefaultCmos(0);
  cmos[kOffset] = kValue;
  uint16_t sum = 0;
  for (unsigned i = kFirst; i <= kLast; ++i) sum = static_cast<uint16_t>(sum + cmos[i]);

  Cursor write(Group("Write (mode 0, key 0x00, offset " + Hex2(kOffset) + ", byte " + Hex2(kValue) + ")"));
  // Index save: port 0x70 read back under alternate access, then 0x72.
  write.Next({"wr  0x", "RCBA+0x3410 GCS: AME 1, alternate access on (was off)"});
  const std::string saved70 = ValueOf(write.Next({"in  0x70 -> ", "RTC bank 0 index, read back"}));
  write.Next({"wr  0x", "RCBA+0x3410 GCS: AME 0, alternate access off (was on)"});
  const std::string saved72 = ValueOf(write.Next({"in  0x72 -> ", "RTC bank 1 index, read back"}));
  // The byte.
  write.Next({"out 0x70 <- " + Hex2(kOffset), "RTC bank 0 index: byte " + Hex2(kOffset)});
  write.Next({"out 0x71 <- " + Hex2(kValue), "RTC bank 0 data: byte " + Hex2(kOffset)});
  // The recompute reads the region byte by byte.
  for (unsigned i = kFirst; i <= kLast; ++i) {
    write.Next({"out 0x70 <- " + Hex2(i), "RTC bank 0 index: byte " + Hex2(i)});
    write.Next({"in  0x71 -> " + Hex2(cmos[i]), "RTC bank 0 data: byte " + Hex2(i)});
  }
  // The checksum, low byte first, then the indexes as they were.
  write.Next({"out 0x70 <- " + Hex2(kChecksum + 1)});
  write.Next({"out 0x71 <- " + Hex2(sum & 0xFF), "RTC bank 0 data: byte " + Hex2(kChecksum + 1)});
  write.Next({"out 0x70 <- " + Hex2(kChecksum)});
  write.Next({"out 0x71 <- " + Hex2(sum >> 8), "RTC bank 0 data: byte " + Hex2(kChecksum)});
  const std::vector<std::string> restore = write.Rest();
  ASSERT_EQ(restore.size(), 2u);
  EXPECT_NE(restore[0].find("out 0x70 <- " + saved70), std::string::npos) << restore[0];
  EXPECT_NE(restore[1].find("out 0x72 <- " + saved72), std::string::npos) << restore[1];
}

// Without a file the groups go to the console, each right after its call's
// line, in between the serial output. With no root complex block every
// access reports on the serial console and breaks, so each group also shows
// where its breakpoints fell: one after each assertion report of that call.
TEST_F(TraceTest, OnTheConsoleEachCallsGroupFollowsItsLineWithItsAccessesAndBreakpoints) {
  SessionOptions options;
  options.image = ORLIX_IMAGE;
  options.trace = true;
  options.rcba = 0;
  ASSERT_EQ(RunSession(options, out_), 0) << out_.str();
  std::vector<std::string> lines;
  {
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const std::regex call(R"(  ((?:Read |Write) \(.*) -> EFI_\w+(?:, value 0x[0-9A-F]{2})?  )"
                        R"(\[(\d+) port, (\d+) MMIO(?:, (\d+) breakpoints)?\])");
  unsigned calls = 0, reports = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("ASSERT [", 0) == 0) ++reports;
    std::smatch m;
    if (!std::regex_match(lines[i], m, call)) continue;
    ++calls;
    SCOPED_TRACE(lines[i]);
    const unsigned ports = std::stoul(m[2]), mmio = std::stoul(m[3]);
    const unsigned breakpoints = m[4].matched ? std::stoul(m[4]) : 0;
    EXPECT_EQ(breakpoints, reports) << "one breakpoint after each report the call printed";
    reports = 0;
    std::size_t at = i + 1;
    if (at < lines.size() && lines[at].rfind("      byte now ", 0) == 0) ++at;
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at], "== " + m[1].str() + " (" + std::to_string(ports + mmio) + " accesses)");
    unsigned listed_ports = 0, listed_mmio = 0, listed_breakpoints = 0;
    for (++at; at < lines.size(); ++at) {
      const std::string& line = lines[at];
      if (line.rfind("  in  ", 0) == 0 || line.rfind("  out ", 0) == 0) {
        ++listed_ports;
      } else if (line.rfind("  rd  ", 0) == 0 || line.rfind("  wr  ", 0) == 0) {
        ++listed_mmio;
      } else if (line.rfind("  -- breakpoint (INT3) at 0x", 0) == 0) {
        ++listed_breakpoints;
      } else if (line.rfind("  -- ", 0) != 0) {
        break;
      }
    }
    EXPECT_EQ(listed_ports, ports);
    EXPECT_EQ(listed_mmio, mmio);
    EXPECT_EQ(listed_breakpoints, breakpoints);
    i = at - 1;
  }
  EXPECT_EQ(calls, 10u);
  EXPECT_NE(out_.str().find("\n== start-up ("), std::string::npos);
  EXPECT_NE(out_.str().find("  rd  0x800F80F0 -> 0x00000000  ECAM B0:D31:F0 LPC 0xF0 RCBA: 0, no root complex block"),
            std::string::npos);
  EXPECT_EQ(out_.str().find("trace of "), std::string::npos);
}

TEST_F(TraceTest, ATraceFileThatCannotBeWrittenStopsTheSessionBeforeTheBoot) {
  SessionOptions options;
  options.image = ORLIX_IMAGE;
  options.trace = true;
  options.trace_file = path_ + ".missing/trace.txt";
  EXPECT_EQ(RunSession(options, out_), 2);
  EXPECT_NE(out_.str().find("board: cannot write the trace file " + options.trace_file), std::string::npos)
      << out_.str();
  EXPECT_EQ(out_.str().find("booting"), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace orlix::board::test
