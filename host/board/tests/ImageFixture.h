// The built image and what the build left beside it, and a board to boot
// it on. Everything a test expects of the image's own strings (source
// paths) is read from the image and the sources it names, not written here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orlix/board/EmulatedBoard.h"
#include "orlix/board/MapFile.h"

namespace orlix::board::test {

// One cell of the build matrix: ORLIX_CELL (<TARGET>_<TOOLCHAIN>) names it
// when the tests run, DEBUG_GCC5 (the images in build/) when it is unset.
struct Artifacts {
  std::string cell;
  std::string image_path;
  std::string tool_path;
  std::vector<uint8_t> image;
  std::string map_path;
  bool gcc = false;  // compiled by GCC (GCC5), not clang
  // A RELEASE image: no assertion code, no debug library constructor, no
  // serial console.
  bool release = false;
  bool ok = false;
  std::string problem;

  static const Artifacts& Get();
};

// The cell's link map, at image addresses (scripts/linkmap.py reads every
// tool chain's map), read on first use: one run of the reader
// for the tests that need it. With problem set when it cannot be read.
const MapFile& ImageMap(std::string& problem);

// The NUL-terminated string in bytes that ends with suffix, or "".
std::string StringEndingWith(const std::vector<uint8_t>& bytes, const std::string& suffix);
// The name the image's assertion reports give a source of the package
// (PACKAGE_PATH like "OrlixCmosAccessPkg/Library/.../X.cpp"), and the file
// in this checkout to read its lines from. Under GCC the reports name the
// path from the package's root, which is checked; under clang MdePkg's
// DebugLib names the file alone (__FILE_NAME__).
// reported is empty when the image holds no such name.
struct ReportedSource {
  std::string reported;
  std::string path;
};
ReportedSource SourceInReports(const Artifacts& artifacts, const std::string& package_path);

// 1-based number of the first line of the file after line `after` containing
// needle, 0 if none.
unsigned LineOf(const std::string& path, const std::string& needle, unsigned after = 0);
// An assertion report as the installed debug library puts it on the line.
std::string Report(const std::string& path, unsigned line, const std::string& expression);

// A copy of the image with patchable PCDs changed (NAME=VALUE), by the
// repository's patch tool; empty on failure, with the tool's output in log.
std::vector<uint8_t> PatchedImage(const std::vector<std::string>& settings, std::string& log);

// The reports an access makes while the PCH gives no RCBA, with the source
// path the image carries and the lines of that source.
struct RcbaReports {
  std::string rcba;
  std::string efi_error;
  // The save's own report when alternate access is not seen on and then off.
  std::string alternate_access;
};

// A release image reports nothing: all are empty then.
RcbaReports ExpectedRcbaReports(const Artifacts& artifacts);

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
