#include "ImageFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orlix::board::test {

namespace {

constexpr char kModuleDir[] = "/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe";
constexpr char kModuleName[] = "OrlixCmosAccessDxe";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

const Artifacts& Artifacts::Get() {
  static const Artifacts artifacts = [] {
    Artifacts a;
    if (!ReadFile(ORLIX_IMAGE, a.image)) {
      a.problem = std::string("cannot read the image ") + ORLIX_IMAGE + " (run make build)";
      return a;
    }
    a.map_path = std::string(ORLIX_EDK2_BUILD) + kModuleDir + "/DEBUG/" + kModuleName + ".map";
    if (a.map.Load(a.map_path) != MapFile::Status::kLoaded || a.map.Size() == 0) {
      a.problem = "cannot read the link map " + a.map_path + ": " + a.map.Problem();
      return a;
    }
    a.ok = true;
    return a;
  }();
  return artifacts;
}

std::string StringEndingWith(const std::vector<uint8_t>& bytes, const std::string& suffix) {
  const std::string all(bytes.begin(), bytes.end());
  const std::size_t at = all.find(suffix + '\0');
  if (at == std::string::npos) return "";
  const std::size_t start = all.rfind('\0', at);
  return all.substr(start == std::string::npos ? 0 : start + 1, at + suffix.size() - (start + 1));
}

unsigned LineOf(const std::string& path, const std::string& needle) {
  std::ifstream in(path);
  unsigned number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find(needle) != std::string::npos) return number;
  }
  return 0;
}

std::string Report(const std::string& path, unsigned line, const std::string& expression) {
  return std::string("ASSERT [") + kModuleName + "] " + path + "(" + std::to_string(line) + "): " + expression +
         "\r\n";
}

std::vector<uint8_t> PatchedImage(const std::vector<std::string>& settings, std::string& log) {
  const Artifacts& a = Artifacts::Get();
  char out[] = "/tmp/orlix-image-XXXXXX";
  const int fd = mkstemp(out);
  if (fd < 0) return {};
  close(fd);
  std::string command = std::string(ORLIX_PYTHON) + " " + Quote(std::string(ORLIX_REPO) + "/scripts/patch-pcd.py") +
                        " " + Quote(ORLIX_IMAGE) + " " + Quote(out) + " --map " + Quote(a.map_path);
  for (const std::string& s : settings) command += " " + Quote(s);
  command += " 2>&1";
  std::vector<uint8_t> image;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) log += buffer;
    if (pclose(p) == 0) ReadFile(out, image);
  }
  std::remove(out);
  return image;
}

void ImageTest::SetUp() {
  ASSERT_TRUE(artifacts_.ok) << artifacts_.problem;
  ASSERT_TRUE(board_.Cpu().Ready()) << board_.Cpu().Error();
}

EmulatedBoard::Boot ImageTest::Boot() { return Boot(artifacts_.image); }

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

}  // namespace orlix::board::test
