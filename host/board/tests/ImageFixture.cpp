/*
 * Finds the built images and their companion files, and gives tests a board to boot them on.
 * Artifacts::Get settles once per process which build is tested and what its reports look like;
 * the map, the patched images and the expected report lines all start from that result. A failure
 * there is kept as text in problem, and SetUp turns it into a test failure before a test touches
 * the board. The boot helpers then load the image and hand out the protocol it installed.
 */
#include "ImageFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "orlix/board/Command.h"
#include "orlix/board/Counts.h"

namespace orlix::board::test {

namespace {

constexpr char kModuleName[] = "OrlixCmosAccessDxe";

// Gives the start of a shell command; callers add their arguments and must quote them.
std::string Script(const char* name) {
  return std::string(ORLIX_PYTHON) + " " + ShellQuote(std::string(ORLIX_REPO) + "/scripts/" + name);
}

// The texts file of a release and compiler family, as the build wrote it;
// ORLIX_MDEPKG_TEXTS names another file (to see the tests refuse another
// release's texts).
bool LoadTexts(Artifacts& a) {
  // An empty variable counts as unset. The path built otherwise needs edk2_release and gcc, so Get
  // must fill those in first.
  const char* chosen = std::getenv("ORLIX_MDEPKG_TEXTS");
  a.texts_path = chosen != nullptr && *chosen != '\0'
                     ? std::string(chosen)
                     : std::string(ORLIX_MDEPKG_TEXTS_DIR) + "/" + a.edk2_release + "/" + (a.gcc ? "gcc" : "clang") + ".txt";
  std::ifstream in(a.texts_path);
  if (!in) {
    a.problem = "cannot read " + a.texts_path + ", what EDK II " + a.edk2_release +
                "'s MdePkg reports (the host build writes it from .edk2/" + a.edk2_release +
                "/edk2 with the tool chain's compiler)";
    return false;
  }
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    // Splits at the first "=", so a value may contain more of them: "rcba_expression=PchRcba != 0"
    // keeps "PchRcba != 0" whole. Lines without one are skipped.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* key : {"rcba_expression", "efi_error_expression", "already_installed_expression", "source_form"}) {
    // Indexing creates an empty entry for a missing key, so missing and empty values are refused
    // alike.
    if (values[key].empty()) {
      a.problem = a.texts_path + " gives no " + key;
      return false;
    }
  }
  a.texts.rcba_expression = values["rcba_expression"];
  a.texts.efi_error_expression = values["efi_error_expression"];
  a.texts.already_installed_expression = values["already_installed_expression"];
  a.texts.source_path = values["source_form"] == "path";
  return true;
}

}  // namespace

const Artifacts& Artifacts::Get() {
  // Set up on the first call and shared from then on, so later changes to the environment have no
  // effect. Callers must check ok, which is set only after every step has worked.
  static const Artifacts artifacts = [] {
    Artifacts a;
    const char* cell = std::getenv("ORLIX_CELL");
    a.cell = ORLIX_DEFAULT_CELL;
    a.image_path = ORLIX_IMAGE;
    a.tool_path = ORLIX_TOOL_IMAGE;
    a.map_path = DriverMapIn(ORLIX_EDK2_BUILD);
    if (cell != nullptr && *cell != '\0') {
      a.cell = cell;
      // A cell without a slash borrows the release of the default cell: with the default "R/X",
      // "DEBUG_GCC" becomes "R/DEBUG_GCC".
      if (a.cell.find('/') == std::string::npos) {
        const std::string def = ORLIX_DEFAULT_CELL;
        a.cell = def.substr(0, def.find('/')) + "/" + a.cell;
      }
      const std::string images = std::string(ORLIX_REPO) + "/build/" + a.cell;
      a.image_path = images + "/OrlixCmosAccessDxe.efi";
      a.tool_path = images + "/CmosTool.efi";
      a.map_path = DriverMapBeside(a.image_path);
    }
    // "R/RELEASE_GCC" splits into release R and name RELEASE_GCC; the part after the underscore is
    // the tool chain, so release and gcc are both true.
    a.edk2_release = a.cell.substr(0, a.cell.find('/'));
    const std::string name = a.cell.substr(a.cell.find('/') + 1);
    const std::string toolchain = name.substr(name.find('_') + 1);
    a.release = name.rfind("RELEASE_", 0) == 0;
    a.gcc = toolchain.rfind("GCC", 0) == 0;
    if (!LoadTexts(a)) return a;
    if (!ReadFile(a.image_path, a.image)) {
      a.problem = "cannot read the image " + a.image_path + " (run scripts/matrix.sh --all)";
      return a;
    }
    a.ok = true;
    return a;
  }();
  return artifacts;
}

const MapFile& ImageMap(std::string& problem) {
  // Must be declared before map, whose initialiser writes it. It is kept so that every caller gets
  // the same message, not just the first; it is empty on success.
  static std::string failure;
  static const MapFile map = [] {
    const Artifacts& a = Artifacts::Get();
    MapFile loaded;
    if (loaded.Load(a.map_path) != MapFile::Status::kLoaded || loaded.Size() == 0) {
      failure = "cannot read the link map " + a.map_path + ": " + loaded.Problem();
    }
    return loaded;
  }();
  problem = failure;
  return map;
}

std::string StringEndingWith(const std::vector<uint8_t>& bytes, const std::string& suffix) {
  const std::string all(bytes.begin(), bytes.end());
  // The NUL is part of the search, so the suffix must end its string. For "x", NUL, "Pkg/a.c", NUL
  // and suffix "a.c", at is 6 and start is 1, which gives the 7 characters of "Pkg/a.c".
  const std::size_t at = all.find(suffix + '\0');
  if (at == std::string::npos) return "";
  const std::size_t start = all.rfind('\0', at);
  return all.substr(start == std::string::npos ? 0 : start + 1, at + suffix.size() - (start + 1));
}

ReportedSource SourceInReports(const Artifacts& artifacts, const std::string& package_path) {
  const std::string file = std::string(ORLIX_REPO) + "/" + package_path;
  if (artifacts.texts.source_path) {
    const std::string whole = StringEndingWith(artifacts.image, package_path);
    EXPECT_EQ(whole, package_path) << "the reports must name the source from its package's root, nothing of the checkout";
    return {whole, file};
  }
  // The name may follow code or other data directly: only its end is a NUL,
  // and it must not be the tail of a path.
  const std::string name = package_path.substr(package_path.rfind('/') + 1);
  const std::string all(artifacts.image.begin(), artifacts.image.end());
  const std::size_t at = all.find(name + '\0');
  // The test for 0 comes first, so that the byte before the start of the image is never read.
  const bool found = at != std::string::npos && (at == 0 || all[at - 1] != '/');
  return {found ? name : "", file};
}

// Lines count from 1 and the search begins behind after, so 0 is free to mean no match or an
// unreadable file.
unsigned LineOf(const std::string& path, const std::string& needle, unsigned after) {
  std::ifstream in(path);
  unsigned number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (number > after && line.find(needle) != std::string::npos) return number;
  }
  return 0;
}

std::string Report(const std::string& path, unsigned line, const std::string& expression) {
  return std::string("ASSERT [") + kModuleName + "] " + path + "(" + std::to_string(line) + "): " + expression +
         "\r\n";
}

// An empty result means failure, and log is handed to the command for its output. The template is
// a writable array because mkstemp fills in the name; the file it creates is closed at once, since
// the script writes to it by path.
std::vector<uint8_t> PatchedImage(const std::vector<std::string>& settings, std::string& log) {
  const Artifacts& a = Artifacts::Get();
  char out[] = "/tmp/orlix-image-XXXXXX";
  const int fd = mkstemp(out);
  if (fd < 0) return {};
  close(fd);
  std::string command = Script("patch-pcd.py") + " " + ShellQuote(a.image_path) + " " + ShellQuote(out) + " --map " +
                        ShellQuote(a.map_path);
  for (const std::string& s : settings) command += " " + ShellQuote(s);
  std::vector<uint8_t> image;
  if (RunCommand(command, log) == 0) ReadFile(out, image);
  std::remove(out);
  return image;
}

void ImageTest::SetUp() {
  ASSERT_TRUE(artifacts_.ok) << artifacts_.problem;
  ASSERT_TRUE(board_.Cpu().Ready()) << board_.Cpu().Error();
}

EmulatedBoard::Boot ImageTest::Boot() { return Boot(artifacts_.image); }

// EXPECT is used because ASSERT cannot return from a function with a result. The entry's own
// status is left for the caller to judge.
EmulatedBoard::Boot ImageTest::Boot(const std::vector<uint8_t>& image) {
  EmulatedBoard::Boot boot = board_.LoadAndStart(image);
  EXPECT_TRUE(boot.loaded) << boot.error;
  EXPECT_TRUE(boot.start.completed) << boot.start.fault;
  return boot;
}

CmosProtocol ImageTest::Protocol() {
  const uint64_t interface = board_.CmosInterface();
  EXPECT_NE(interface, 0u) << "no CMOS access protocol installed";
  return CmosProtocol(board_, interface);
}

// The indexes are set after the boot, which may move them. 0x8D is the NMI-disable bit plus byte
// 0x0D, so a test can see whether a call puts back both; clearing the serial output leaves only
// what later calls print.
CmosProtocol ImageTest::BootWithIndexesSet() {
  Boot();
  CmosProtocol protocol = Protocol();
  model_.Rtc().SetIndex70(0x8D);
  model_.Rtc().SetIndex72(0x33);
  board_.Serial().Clear();
  return protocol;
}

// A release build is expected to report nothing. Otherwise line numbers are looked up in the
// source, so they follow edits, but the searched texts must match it to the space.
RcbaReports ExpectedRcbaReports(const Artifacts& artifacts) {
  if (artifacts.release) return {};
  const ReportedSource source =
      SourceInReports(artifacts, "OrlixCmosAccessPkg/Library/OrlixSbBaseLib/OrlixSbBaseLib.cpp");
  EXPECT_FALSE(source.reported.empty()) << "the image names no source of the south-bridge library";
  const unsigned rcba_line = LineOf(source.path, "ASSERT (PchRcba != 0)");
  const unsigned status_line = LineOf(source.path, "ASSERT_EFI_ERROR (Status)");
  // The same text occurs twice, so this search starts after the first match.
  const unsigned seen_line = LineOf(source.path, "ASSERT_EFI_ERROR (Status)", status_line);
  EXPECT_NE(rcba_line, 0u);
  EXPECT_NE(status_line, 0u);
  EXPECT_NE(seen_line, 0u);
  const MdePkgTexts& texts = artifacts.texts;
  return {Report(source.reported, rcba_line, texts.rcba_expression),
          Report(source.reported, status_line, texts.efi_error_expression),
          Report(source.reported, seen_line, texts.efi_error_expression)};
}

}  // namespace orlix::board::test
