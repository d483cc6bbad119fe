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

// What the MdePkg a cell was built against puts in its assertion reports
// (mdepkg-texts.py, run by the build over each release's MdePkg with each
// tool chain's compiler): the reported expressions and the form of the
// source's name. Never a copy of one release's texts.
struct MdePkgTexts {
  std::string rcba_expression;               // ASSERT (PchRcba != 0)
  std::string efi_error_expression;          // ASSERT_EFI_ERROR (Status)
  std::string already_installed_expression;  // ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, &Guid)
  bool source_path = false;                  // the path the compiler is given (__FILE__), not the name alone
};

// One cell of the build matrix: ORLIX_CELL (<RELEASE>/<TARGET>_<TOOLCHAIN>,
// or <TARGET>_<TOOLCHAIN> of the default release) names it when the tests
// run, the default cell (ORLIX_DEFAULT_CELL, the images in build/) when it
// is unset.
struct Artifacts {
  std::string cell;          // <RELEASE>/<TARGET>_<TOOLCHAIN>
  std::string edk2_release;  // the EDK II release it was built against
  std::string image_path;
  std::string tool_path;
  std::vector<uint8_t> image;
  std::string map_path;
  bool gcc = false;  // compiled by GCC (tag GCC5 or GCC), not clang
  // A RELEASE image: no assertion code, no debug library constructor, no
  // serial console.
  bool release = false;
  MdePkgTexts texts;  // of the cell's release and compiler
  std::string texts_path;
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
// in this checkout to read its lines from. Where the cell's MdePkg names the
// path (2022.11 under GCC) the reports name it from the package's root,
// which is checked; where it names the file alone (__FILE_NAME__: 2022.11
// under clang, 2025.02 under both) the reported name is the file's.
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
  // Boots the image and takes its protocol, then leaves the RTC indexes as
  // a caller might (0x70 at 0x8D, NMI disabled; 0x72 at 0x33) and the
  // console empty: where the tests of a save that fails start.
  CmosProtocol BootWithIndexesSet();

  const Artifacts& artifacts_ = Artifacts::Get();
  EmulatedBoard board_;
  model::Board& model_ = board_.Model();
};

}  // namespace orlix::board::test
