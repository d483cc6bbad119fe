// The board's view of a link map, through the repository's map reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "orlix/board/MapFile.h"

namespace orlix::board {
namespace {

class MapFileRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    std::ofstream(path_) << text;
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }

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

TEST_F(MapFileRead, AnotherLinkersMapOrNoneIsNoMap) {
  Write("             VMA              LMA     Size Align Out     In      Symbol\n");
  EXPECT_EQ(map_.Load(path_), MapFile::Status::kNoMap);
  EXPECT_NE(map_.Problem().find("no map"), std::string::npos) << map_.Problem();
  EXPECT_EQ(map_.Size(), 0u);
  EXPECT_EQ(map_.Load(path_ + ".absent"), MapFile::Status::kNoMap);
}

}  // namespace
}  // namespace orlix::board
