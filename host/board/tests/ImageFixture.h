// The built image and what the build left beside it, and a board to boot
// it on. Everything a test expects of the image's own strings (source
// paths) is read from the image and the sources it names, not written here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orlix/board/MapFile.h"
#include "orlix/board/EmulatedBoard.h"

namespace orlix::board::test {

struct Artifacts {
  std::vector<uint8_t> image;
  std::string map_path;
  MapFile map;
  bool ok = false;
  std::string problem;

  static const Artifacts& Get();
};

// The NUL-terminated string in bytes that ends with suffix, or "".
std::string StringEndingWith(const std::vector<uint8_t>& bytes, const std::string& suffix);
// 1-based number of the first line of the file containing needle, 0 if none.
unsigned LineOf(const std::string& path, const std::string& needle);
// An assertion report as the installed debug library puts it on the line.
std::string Report(const std::string& path, unsigned line, const std::string& expression);

// A copy of the image with patchable PCDs changed (NAME=VALUE), by the
// repository's patch tool; empty on failure, with the tool's output in log.
std::vector<uint8_t> PatchedImage(const std::vector<std::string>& settings, std::string& log);

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Loads and starts the built image (or the given bytes).
  EmulatedBoard::Boot Boot();
  EmulatedBoard::Boot Boot(const std::vector<uint8_t>& image);
  // The installed protocol; fails the test if there is none.
  CmosProtocol Protocol();

  const Artifacts& artifacts_ = Artifacts::Get();
  EmulatedBoard board_;
  model::Board& model_ = board_.Model();
};

}  // namespace orlix::board::test
