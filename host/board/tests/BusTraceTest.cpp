// The bus trace as it is printed: one line per access with direction,
// address, value (as many digits as the access is wide) and the register the
// model names, each access once, under the group that was open when it
// happened. And how the command line asks for it.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BusTrace.h"
#include "orlix/board/CommandLine.h"
#include "orlix/board/EmulatedBoard.h"
#include "orlix/board/Session.h"

namespace orlix::board {
namespace {

// With the register at offset 0x3410 this is 0xFED1F410. It holds only while the root complex
// block sits at 0xFED1C000, the base that the RCBA row below reads back.
constexpr uint64_t kGcs = 0xFED1C000 + model::RootComplexBlock::kRegGcs;

// A final newline adds no empty entry, and empty text gives an empty vector; the test of quiet
// groups relies on both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every test gets a fresh board and trace, so no access or device state carries over between
// tests.
class BusTraceTest : public ::testing::Test {
 protected:
  model::Board& M() { return board_.Model(); }
  // Printing uses up the accesses: a second call reports only what happened after the first.
  std::vector<std::string> Group(const std::string& heading, bool always = true) {
    std::ostringstream out;
    trace_.PrintGroup(out, heading, always);
    return Lines(out.str());
  }

  EmulatedBoard board_;
  // Must stay below board_, since members are initialised in order of declaration and this one
  // takes the board's model and CPU.
  BusTrace trace_{board_.Model(), board_.Cpu()};
};

// Ports, the ECAM window and the root complex block, one or more of each
// width, through every device the driver and its serial set-up reach, in the
// order that opens the way: LPC decode, then the Super I/O's COM A, then
// the UART.
TEST_F(BusTraceTest, EachLineGivesDirectionAddressValueAtItsWidthAndTheRegister) {
  // One access and the exact line expected for it, without the two-space indent that the loop
  // adds.
  struct Case {
    std::function<void(model::Board&)> access;
    const char* line;
  };
  // The rows share one board and lean on earlier ones. Index 0x8D is 0x80 (NMI disabled) plus byte
  // 0x0D, which the next read then names. 31 << 15 is 0xF8000, so adding 0xF0 to the window at
  // 0x80000000 gives 0x800F80F0. Port 0xCFE is two bytes into the data port, so address 0x80
  // becomes 0x82; in 0x040B1010 the low half goes to 0x80 and the high half to 0x82. LCR 0x83
  // turns port 0x3F8 into the divisor latch until 0x03 turns it back for the transmit row.
  const Case cases[] = {
      {[](model::Board& m) { m.IoWrite(0x70, 1, 0x8D); },
       "out 0x70 <- 0x8D              RTC bank 0 index: byte 0x0D, NMI disabled"},
      {[](model::Board& m) { m.IoRead(0x71, 1); }, "in  0x71 -> 0x80              RTC bank 0 data: byte 0x0D"},
      {[](model::Board& m) { m.IoWrite(0x72, 1, 0x40); }, "out 0x72 <- 0x40              RTC bank 1 index: byte 0x40"},
      {[](model::Board& m) { m.MmioRead(kGcs, 4); },
       "rd  0xFED1F410 -> 0x00000461  RCBA+0x3410 GCS: AME 0, alternate access off"},
      {[](model::Board& m) { m.MmioWrite(kGcs, 4, 0x471); },
       "wr  0xFED1F410 <- 0x00000471  RCBA+0x3410 GCS: AME 1, alternate access on (was off)"},
      {[](model::Board& m) { m.MmioRead(m.EcamBase() + (31u << 15) + 0xF0, 4); },
       "rd  0x800F80F0 -> 0xFED1C001  ECAM B0:D31:F0 LPC 0xF0 RCBA: root complex block at 0xFED1C000, bit 0 set"},
      {[](model::Board& m) { m.IoWrite(0xCF8, 4, 0x8000F880); },
       "out 0xCF8 <- 0x8000F880       PCI config address: B0:D31:F0 0x80, enabled"},
      {[](model::Board& m) { m.IoRead(0xCFE, 2); },
       "in  0xCFE -> 0x0000           PCI config data B0:D31:F0 LPC 0x82 I/O enables: none"},
      {[](model::Board& m) { m.IoWrite(0xCFC, 4, 0x040B1010); },
       "out 0xCFC <- 0x040B1010       PCI config data B0:D31:F0 LPC 0x80 I/O decode ranges: COM A 0x3F8, COM B 0x2F8, "
       "LPT 0x378, FDD 0x370; 0x82 I/O enables: COM A, COM B, FDD, KBC 0x60/0x64"},
      {[](model::Board& m) { m.IoWrite(0x370, 1, 0x07); },
       "out 0x370 <- 0x07             Super I/O index: register 0x07 (logical device select)"},
      {[](model::Board& m) { m.IoWrite(0x371, 1, 0x02); },
       "out 0x371 <- 0x02             Super I/O data: register 0x07 (logical device select): device 0x02"},
      {[](model::Board& m) { m.IoWrite(0x370, 1, 0x30); },
       "out 0x370 <- 0x30             Super I/O index: register 0x30 (activate)"},
      {[](model::Board& m) { m.IoRead(0x371, 1); },
       "in  0x371 -> 0x00             Super I/O data: device 0x02 register 0x30 (activate): bit 0 clear, inactive"},
      {[](model::Board& m) { m.IoWrite(0x371, 1, 0x01); },
       "out 0x371 <- 0x01             Super I/O data: device 0x02 register 0x30 (activate): bit 0 set, active"},
      {[](model::Board& m) { m.IoWrite(0x370, 1, 0x60); },
       "out 0x370 <- 0x60             Super I/O index: register 0x60 (I/O base bits 15:8)"},
      {[](model::Board& m) { m.IoWrite(0x371, 1, 0x03); },
       "out 0x371 <- 0x03             Super I/O data: device 0x02 register 0x60 (I/O base bits 15:8)"},
      {[](model::Board& m) { m.IoWrite(0x370, 1, 0x61); },
       "out 0x370 <- 0x61             Super I/O index: register 0x61 (I/O base bits 7:0)"},
      {[](model::Board& m) { m.IoWrite(0x371, 1, 0xF8); },
       "out 0x371 <- 0xF8             Super I/O data: device 0x02 register 0x61 (I/O base bits 7:0)"},
      {[](model::Board& m) { m.IoWrite(0x3FB, 1, 0x83); },
       "out 0x3FB <- 0x83             UART LCR: 8 data bits, 1 stop bit, no parity, DLAB 1 (divisor latch)"},
      {[](model::Board& m) { m.IoRead(0x3F8, 1); },
       "in  0x3F8 -> 0x00             UART DLL (DLAB 1): divisor bits 7:0"},
      {[](model::Board& m) { m.IoWrite(0x3FB, 1, 0x03); },
       "out 0x3FB <- 0x03             UART LCR: 8 data bits, 1 stop bit, no parity, DLAB 0"},
      {[](model::Board& m) { m.IoWrite(0x3F8, 1, 'A'); }, "out 0x3F8 <- 0x41             UART THR: transmit 'A'"},
      {[](model::Board& m) { m.IoRead(0x80, 1); }, "in  0x80 -> 0xFF              unclaimed: reads all ones"},
  };
  // The count comes from the table, so adding a row needs no change to the heading.
  std::vector<std::string> expected{"== probe (" + std::to_string(std::size(cases)) + " accesses)"};
  for (const Case& c : cases) {
    c.access(M());
    expected.push_back(std::string("  ") + c.line);
  }
  // One group is printed after all the accesses, so this also checks that they keep their order
  // and that none is lost or doubled.
  EXPECT_EQ(Group("probe"), expected);
}

TEST_F(BusTraceTest, AGroupHoldsTheAccessesSinceThePreviousOne) {
  M().IoWrite(0x70, 1, 0x0D);
  // One heading and one access make two lines.
  EXPECT_EQ(Group("first").size(), 2u);
  EXPECT_TRUE(Group("quiet", false).empty()) << "an empty group is left out unless asked for";
  // Nothing has happened since "first", yet the heading appears, because always defaults to true
  // in Group.
  EXPECT_EQ(Group("empty"), std::vector<std::string>{"== empty (0 accesses)"});
  M().IoRead(0x71, 1);
  M().IoRead(0x71, 1);
  // With always false a group that has accesses is still printed in full: the heading and two
  // reads, three lines.
  const std::vector<std::string> second = Group("second", false);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], "== second (2 accesses)");
  // rfind with position 0 matches at the start only, so this tests the prefix and leaves the value
  // read open.
  EXPECT_EQ(second[1].rfind("  in  0x71 -> ", 0), 0u) << second[1];
}

TEST(TraceOption, ATraceFileIsTheNextWordUnlessItIsAnOption) {
  struct Case {
    std::vector<const char*> args;
    std::string file;
    bool second_load;
  };
  // The third row is the edge case: the word after --trace begins an option, so the file name
  // stays empty and --second-load still takes effect.
  const Case cases[] = {
      {{"--trace"}, "", false},
      {{"--trace", "out.txt"}, "out.txt", false},
      {{"--trace", "--second-load"}, "", true},
      {{"--second-load", "--trace", "/tmp/t"}, "/tmp/t", true},
  };
  for (const Case& c : cases) {
    // The parser takes argv as main does, with the program name first and pointers to non-const
    // char; the casts are needed because the words are literals, which must not be written to.
    std::vector<char*> argv{const_cast<char*>("orlix-board")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // New options for each case, so a file name or flag from one row cannot make the next one
    // pass.
    SessionOptions options;
    std::string message;
    bool help = false;
    ASSERT_TRUE(ParseSessionOptions(static_cast<int>(argv.size()), argv.data(), options, message, help)) << message;
    EXPECT_TRUE(options.trace);
    EXPECT_EQ(options.trace_file, c.file);
    EXPECT_EQ(options.second_load, c.second_load);
  }
}

}  // namespace
}  // namespace orlix::board
