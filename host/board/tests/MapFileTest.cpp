// The board's view of a link map, through the repository's map reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "orlix/board/MapFile.h"

namespace orlix::board {
namespace {

// Checks that link maps from several linkers yield a section, address and size for each symbol.
// Each test writes map text to a temporary file, loads it into the fixture's map_ and looks
// symbols up by bare name. Load has to come before Find and Size, which answer from what it read.
class MapFileRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // Load opens it. Opening truncates, so a second Write in one test replaces the first map.
    std::ofstream(path_) << text;
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // The process id keeps test processes that run at the same time from overwriting or removing
  // each other's map.
  std::string path_ = "/tmp/orlix-map-" + std::to_string(getpid()) + ".map";
  MapFile map_;
};

TEST_F(MapFileRead, FindsEachSymbolOfTheMemoryMapOnOneLineOrTwo) {
  Write(
      "Discarded input sections\n\n"
      " .text.Unused   0x0000000000000000       0x10 a.o\n\n"
      "Linker script and memory map\n\n"
      " .text.CmosAccessEntryPoint\n"
      "                0x0000000000000240       0x4a b.o\n"
      " .bss.gBS       0x00000000000027a8        0x8 c.o\n"
      " .data._gPcd_BinaryPatch_PcdDebugPrintErrorLevel\n"
      "                0x0000000000002798        0x4 d.o\n");
  ASSERT_EQ(map_.Load(path_), MapFile::Status::kLoaded) << map_.Problem();
  // Three of the four sections count: the one listed before the memory map heading is left out,
  // and a name whose numbers sit on the next line counts once.
  EXPECT_EQ(map_.Size(), 3u);
  const auto entry = map_.Find("CmosAccessEntryPoint");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->section, ".text");
  EXPECT_EQ(entry->address, 0x240u);
  EXPECT_EQ(entry->size, 0x4Au);
  const auto gbs = map_.Find("gBS");
  ASSERT_TRUE(gbs);
  EXPECT_EQ(gbs->section, ".bss");
  EXPECT_EQ(gbs->address, 0x27A8u);
  EXPECT_FALSE(map_.Find("Unused")) << "a discarded section has no place in the image";
}

// lld's map (CLANGDWARF) and lld-link's (CLANGPDB): each input section on a
// line of its own with its address and size, the symbol lines after it
// (size 0 from lld-link) giving nothing more. With no ELF link output
// beside the map the addresses are taken as they stand.
TEST_F(MapFileRead, FindsEachInputSectionOfLldAndLldLinkMaps) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {
           // lld-link has no LMA column and puts $ between section and symbol where lld puts a
           // dot. In both texts the .text output line and the symbol lines must add no entry, so
           // five lines below the heading give two.
           Case{"lld",
                "             VMA              LMA     Size Align Out     In      Symbol\n"
                "             240              240     1c4e    64 .text\n"
                "             240              240       3c    16         lto.tmp:(.text.CmosAccessRead)\n"
                "             240              240       3c     1                 CmosAccessRead\n"
                "            1f70             1f70        8     8         lto.tmp:(.bss.gBS)\n"
                "            1f70             1f70        8     1                 gBS\n"},
           Case{"lld-link",
                "Address  Size     Align Out     In      Symbol\n"
                "00000240 00001630  4096 .text\n"
                "00000240 0000003c    16         a.obj:(.text$CmosAccessRead)\n"
                "00000240 00000000     0                 CmosAccessRead\n"
                "00001f70 00000008     8         a.obj:(.bss$gBS)\n"
                "00001f70 00000000     0                 gBS\n"},
       }) {
    Write(c.text);
    ASSERT_EQ(map_.Load(path_), MapFile::Status::kLoaded) << c.name << ": " << map_.Problem();
    // Both cases load into the same map_, so entries piling up from the first would make this
    // four.
    EXPECT_EQ(map_.Size(), 2u) << c.name;
    const auto read = map_.Find("CmosAccessRead");
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->section, ".text") << c.name;
    EXPECT_EQ(read->address, 0x240u) << c.name;
    EXPECT_EQ(read->size, 0x3Cu) << c.name;
    const auto gbs = map_.Find("gBS");
    ASSERT_TRUE(gbs) << c.name;
    EXPECT_EQ(gbs->section, ".bss") << c.name;
    EXPECT_EQ(gbs->address, 0x1F70u) << c.name;
    EXPECT_EQ(gbs->size, 8u) << c.name;
  }
}

TEST_F(MapFileRead, AnotherLinkersMapOrNoneIsNoMap) {
  Write(" Timestamp is 00000000\n\n  Address         Publics by Value              Rva+Base       Lib:Object\n");
  EXPECT_EQ(map_.Load(path_), MapFile::Status::kNoMap);
  EXPECT_NE(map_.Problem().find("no map"), std::string::npos) << map_.Problem();
  EXPECT_EQ(map_.Size(), 0u);
  // Nothing writes this path: a file that cannot be opened gets the same status as a foreign map.
  EXPECT_EQ(map_.Load(path_ + ".absent"), MapFile::Status::kNoMap);
}

}  // namespace
}  // namespace orlix::board
