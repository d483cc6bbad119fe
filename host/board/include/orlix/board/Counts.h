// What single calls into the built image cost in port and MMIO accesses,
// each counted on a board of its own and printed "NAME ACCESSES", one a
// line (orlix-board --count): the CMOS access protocol's Read and Write,
// and the serial console's set-up and SerialPortWrite. With a check, every
// figure is held to the cost the code is built to (orlix/cost/).
#pragma once

#include <iosfwd>
#include <string>

#include "orlix/board/Session.h"

namespace orlix::board {

// The driver's link map in an EDK II build directory (<cell>/X64).
std::string DriverMapIn(const std::string& build_dir);
// The driver's link map for an image of a cell's directory,
// <dir>/<TARGET>_<TOOLCHAIN>/, as build.sh leaves it: in
// <dir>/workspace/Build/OrlixCmosAccessPkg/<TARGET>_<TOOLCHAIN>/X64. Empty
// for an image elsewhere.
std::string DriverMapBeside(const std::string& image_path);

// Counts what options name (count_cmos, count_serial) on options.image;
// the serial console's SerialPortWrite is found through options.map_file
// (DriverMapBeside the image when empty). The figures go to out, every
// figure the check finds wrong and every call that could not be counted to
// err. Returns the exit status: 0; 1 when a figure is not the cost model's
// (or the console made an MMIO access); 2 when a figure could not be taken.
int RunCounts(const SessionOptions& options, std::ostream& out, std::ostream& err);

}  // namespace orlix::board
