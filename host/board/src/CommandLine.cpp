/*
 * Turns the argument vector of orlix-board into a SessionOptions and builds the matching help
 * text. Parsing is one pass from left to right: plain switches set their field and go on to the
 * next argument, while options with a value share one path that checks the name, takes the next
 * argument and converts it. Rules about combinations wait until the pass is over, so the order of
 * options doesn't matter to them. The help takes its console rate lines from orlix_package; its
 * other text is literal and has to be kept in step with the parser by hand.
 */
#include "orlix/board/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "orlix/model/Describe.h"

#include "PackageFacts.h"

namespace orlix::board {

namespace {

using model::HexText;

// "bits 2:1" for the selector field's mask (not 0).
std::string FieldBits(uint8_t mask) {
  // The mask widens to a 32-bit unsigned int in both builtins, hence the 31. For 0x30, ctz gives 4
  // and clz gives 26, so the text is "bits 5:4". Both builtins are undefined for 0, and a mask
  // with gaps would be shown as one unbroken range.
  const int low = __builtin_ctz(mask);
  const int high = 31 - __builtin_clz(mask);
  return low == high ? "bit " + std::to_string(low) : "bits " + std::to_string(high) + ":" + std::to_string(low);
}

// The --rate lines of the help: the byte, its field and each rate's value.
std::string RateHelp() {
  std::string rates;
  // Each select value is moved into the field's place to give the byte a user would type, with the
  // bits outside the field zero. With a shift of 1, for example, select 3 is listed as byte 6.
  for (unsigned select = 0; select < orlix_package.console_rate_count; ++select) {
    rates += (select == 0 ? "" : ", ") + HexText(select << orlix_package.console_rate_shift) + " " +
             std::to_string(orlix_package.console_rates[select]);
  }
  return "  --rate BYTE     CMOS bank 0 byte " + HexText(orlix_package.console_rate) + "; " +
         FieldBits(orlix_package.console_rate_select) + " pick the console rate\n"
         "                  (" + rates + ").\n";
}

}  // namespace

std::string SessionHelp(const std::string& program, const std::string& default_image) {
  return "Usage: " + program +
         " [options]\n"
         "Boots the CMOS access driver image on an emulated Wellsburg board (x86-64 CPU\n"
         "emulated by Unicorn, chipset, CMOS and serial port from the platform model),\n"
         "then calls the installed protocol's Read and Write the way a consumer driver\n"
         "does. The serial console (COM1) is printed as it comes.\n"
         "\n"
         "Options:\n"
         "  --image PATH    driver image to boot (default " +
         default_image +
         ")\n"
         "  --cmos FILE     CMOS contents: 256 bytes, bank 0 (ports 0x70/0x71) then\n"
         "                  bank 1 (ports 0x72/0x73), 128 bytes each. Default: a\n"
         "                  board after a clean boot, checksums correct.\n"
         "  --rcba VALUE    LPC bridge register 0xF0 (root complex base, bit 0 a flag).\n"
         "                  Default 0xFED1C001. 0 or 1 shows the assertion path: each\n"
         "                  access reports \"PchRcba != 0\" and the ASSERT_EFI_ERROR\n"
         "                  report, and the index registers are not restored.\n" +
         RateHelp() +
         "  --second-load   load and start the image a second time afterwards: one\n"
         "                  \"already installed in database\" report, a second handle.\n"
         "  --tool \"ARGS\"   afterwards, start CmosTool as the shell would, with ARGS\n"
         "                  (for example \"dump 0\", \"verify\", \"write 1 0x40 0x12\");\n"
         "                  its console output is printed as it comes. May be repeated.\n"
         "  --tool-image PATH  the CmosTool image (default: CmosTool.efi beside the\n"
         "                  driver image).\n"
         "  --trace [FILE]  list every port and MMIO access as a bus trace: direction,\n"
         "                  address, value (its digits give the width), the register\n"
         "                  and what the value means there, grouped under the start-up\n"
         "                  and each call that made them. Into FILE when one is given.\n"
         "  --cost          afterwards, a table of what the start-up (the entry and the\n"
         "                  library constructors) and each protocol call cost: guest\n"
         "                  instructions executed inside the image, the deepest stack\n"
         "                  below the caller's RSP (bytes written included), and the\n"
         "                  port and MMIO accesses.\n"
         "  --count cmos    instead of the session, count the port and MMIO accesses of\n"
         "                  single protocol calls, each on a board of its own: a Read,\n"
         "                  and a Write into each checksum region and one outside them,\n"
         "                  as the first call (RCBA still unread) and as a later one.\n"
         "                  One \"NAME ACCESSES\" a line.\n"
         "  --count serial  the same for the serial console: its set-up in the image's\n"
         "                  start-up (UART set up, UART to program, Super I/O too) and\n"
         "                  a 40-byte SerialPortWrite (on an instant line, on the\n"
         "                  model's); port accesses. Both --count may be given.\n"
         "  --check         with --count: hold each figure to the cost the code is built\n"
         "                  to; exit status 1 if one differs.\n"
         "  --map FILE      the image's link map, where --count serial finds\n"
         "                  SerialPortWrite (default: the map the EDK II build left for\n"
         "                  an image of build/<RELEASE>/<TARGET>_<TOOLCHAIN>/).\n"
         "  --facts         print what the board takes from the package's headers (the\n"
         "                  protocol's GUID, the checksum rows) and boot nothing.\n"
         "  --help          this text.\n"
         "\n"
         "Numbers may be decimal or 0x-prefixed hexadecimal. From make: make run\n"
         "RUN_ARGS=\"--rcba 0 --rate 0x06\".\n";
}

// False means either help or an error, and help tells them apart: --help sets the flag and leaves
// message alone, each error writes message. The fields of options are filled in as the arguments
// are read, so after a false return some may already be set. A repeated option overwrites its
// earlier value, except that --tool runs add up.
bool ParseSessionOptions(int argc, char** argv, SessionOptions& options, std::string& message, bool& help) {
  help = false;
  auto number = [&](const std::string& name, const char* text, uint64_t max, uint64_t& out) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale value would make a good
    // number fail.
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 is 16, 10 is ten, and a leading 0 alone means octal.
    const unsigned long long v = std::strtoull(text, &end, 0);
    // Refuses overflow, text without digits, trailing characters ("12x") and values above max. The
    // minus sign needs its own test because strtoull accepts it and wraps the result to a positive
    // number. out is written only when all tests pass.
    if (errno != 0 || end == text || *end != '\0' || v > max || text[0] == '-') {
      message = name + ": '" + text + "' is not a number up to " + HexText(max);
      return false;
    }
    out = v;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return false;
    }
    if (arg == "--second-load") {
      options.second_load = true;
      continue;
    }
    if (arg == "--cost") {
      options.cost = true;
      continue;
    }
    if (arg == "--facts") {
      options.facts = true;
      continue;
    }
    if (arg == "--check") {
      options.check = true;
      continue;
    }
    if (arg == "--trace") {
      options.trace = true;
      // The file is optional, so the next argument is taken only if it doesn't start with a dash:
      // in "--trace --cost", --cost stays an option.
      if (i + 1 < argc && argv[i + 1][0] != '-') options.trace_file = argv[++i];
      continue;
    }
    // The last else of the chain below takes whatever is left as --rate, so a name added here
    // needs a branch of its own there.
    if (arg != "--image" && arg != "--cmos" && arg != "--rcba" && arg != "--rate" && arg != "--tool" &&
        arg != "--tool-image" && arg != "--count" && arg != "--map") {
      message = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (i + 1 >= argc) {
      message = arg + " needs a value";
      return false;
    }
    // The value is taken whatever it looks like, even if it starts with a dash.
    const char* value = argv[++i];
    uint64_t n = 0;
    if (arg == "--image") {
      options.image = value;
    } else if (arg == "--map") {
      options.map_file = value;
    } else if (arg == "--count") {
      // Each --count sets one flag and leaves the other, so giving it twice can select both
      // counts.
      const std::string what = value;
      if (what != "cmos" && what != "serial") {
        message = "--count: '" + what + "' is neither cmos nor serial";
        return false;
      }
      (what == "cmos" ? options.count_cmos : options.count_serial) = true;
    } else if (arg == "--tool-image") {
      options.tool_image = value;
    } else if (arg == "--tool") {
      // Splits on white space only, with no quoting: "write 1 0x40 0x12" becomes four arguments.
      // Blank text still adds a run, one without arguments.
      std::istringstream words(value);
      std::vector<std::string> args;
      for (std::string word; words >> word;) args.push_back(word);
      options.tools.push_back(args);
    } else if (arg == "--cmos") {
      options.cmos_file = value;
    } else if (arg == "--rcba") {
      // The limit is the field's full width, so the cast that follows loses nothing.
      if (!number(arg, value, 0xFFFFFFFF, n)) return false;
      options.rcba = static_cast<uint32_t>(n);
    } else {
      if (!number(arg, value, 0xFF, n)) return false;
      options.rate_byte = static_cast<uint8_t>(n);
    }
  }
  const bool counting = options.count_cmos || options.count_serial;
  if (options.check && !counting) {
    message = "--check holds the counts to the cost model: give --count cmos or --count serial";
    return false;
  }
  // rcba and rate_byte are tested for presence, not value, so "--rcba 0" also conflicts with
  // --count.
  if (counting && (options.second_load || options.cost || options.trace || !options.tools.empty() ||
                   !options.tool_image.empty() || !options.cmos_file.empty() || options.rcba || options.rate_byte)) {
    message = "--count boots boards of its own and runs no session: it takes --image, --map and --check only";
    return false;
  }
  return true;
}

}  // namespace orlix::board
