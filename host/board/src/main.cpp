// orlix-board: boots the built driver image on the emulated board and runs
// a consumer session through the protocol it installs.
#include <iostream>
#include <string>

#include "orlix/board/CommandLine.h"
#include "orlix/board/Counts.h"
#include "orlix/board/Facts.h"
#include "orlix/board/Session.h"

int main(int argc, char** argv) {
  orlix::board::SessionOptions options;
  options.image = ORLIX_IMAGE;
  std::string message;
  bool help = false;
  if (!orlix::board::ParseSessionOptions(argc, argv, options, message, help)) {
    if (help) {
      std::cout << orlix::board::SessionHelp("orlix-board", ORLIX_IMAGE);
      return 0;
    }
    std::cerr << "orlix-board: " << message << '\n';
    return 2;
  }
  if (options.facts) {
    orlix::board::PrintPackageFacts(std::cout);
    return 0;
  }
  if (options.count_cmos || options.count_serial) {
    // The default image is the default cell's, copied out of its build.
    if (options.map_file.empty() && options.image == ORLIX_IMAGE) {
      options.map_file = orlix::board::DriverMapIn(ORLIX_EDK2_BUILD);
    }
    return orlix::board::RunCounts(options, std::cout, std::cerr);
  }
  return orlix::board::RunSession(options, std::cout);
}
