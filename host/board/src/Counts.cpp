#include "orlix/board/Counts.h"

#include <ostream>
#include <regex>
#include <vector>

#include "orlix/board/EmulatedBoard.h"
#include "orlix/board/MapFile.h"
#include "orlix/cost/CmosCostModel.h"
#include "orlix/cost/SerialCostModel.h"
#include "orlix/model/SerialPath.h"
#include "orlix/model/Uart16550.h"

#include "PackageFacts.h"

namespace orlix::board {

namespace {

constexpr char kDriverMap[] =
    "/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map";

// Prints the figures and keeps count of those the check finds wrong.
class Tally {
 public:
  Tally(bool check, std::ostream& out, std::ostream& err) : check_(check), out_(out), err_(err) {}

  // what: "accesses", "port accesses".
  void Note(const std::string& name, std::size_t counted, std::size_t cost, const char* what) {
    out_ << name << ' ' << counted << '\n' << std::flush;
    if (check_ && counted != cost) {
      Wrong(name + " made " + std::to_string(counted) + " " + what + ", the cost is " + std::to_string(cost));
    }
  }
  void Wrong(const std::string& what) {
    err_ << "orlix-board: " << what << '\n';
    ++wrong_;
  }
  // A figure that could not be taken: the counting stops.
  int Fail(const std::string& why) {
    err_ << "orlix-board: " << why << '\n';
    return 2;
  }
  int Status() const { return wrong_ == 0 ? 0 : 1; }

 private:
  bool check_;
  std::ostream& out_;
  std::ostream& err_;
  unsigned wrong_ = 0;
};

// Loads and starts the image; false, with why, unless its entry returned
// EFI_SUCCESS.
bool Start(EmulatedBoard& board, const std::vector<uint8_t>& image, EmulatedBoard::Boot& boot, std::string& why) {
  if (!board.Cpu().Ready()) {
    why = board.Cpu().Error();
    return false;
  }
  boot = board.LoadAndStart(image);
  if (!boot.loaded) {
    why = "cannot load the image: " + boot.error;
  } else if (!boot.start.completed) {
    why = "the entry point did not return: " + boot.start.fault;
  } else if (boot.start.rax != 0) {
    why = "the entry point returned " + StatusName(boot.start.rax);
  }
  return why.empty();
}

// --- The CMOS access protocol ---------------------------------------------------

constexpr uint32_t kLookupByBank = 0;  // CmosLookupByBank: the key is the bank number
constexpr uint8_t kWritten = 0x5A;

struct ProtocolCall {
  const char* name;
  bool write;
  uint64_t bank;
  uint8_t offset;
};

// A read; a write into each checksum region, and one outside them (which
// recomputes its bank's last region).
constexpr ProtocolCall kProtocolCalls[] = {
    {"read", false, 0, 0x20},
    {"write-bank0-0x20", true, 0, 0x20},
    {"write-bank0-0x45", true, 0, 0x45},
    {"write-bank0-0x05", true, 0, 0x05},
    {"write-bank1-0x10", true, 1, 0x10},
};

// Bytes of the checksum region a write recomputes, as the layout picks it.
std::size_t RangeBytes(const ProtocolCall& call) {
  const int row = call.write ? orlix_checksum_row_for_write(static_cast<uint32_t>(call.bank), call.offset) : -1;
  if (row < 0) return 0;
  const orlix_checksum_row& r = orlix_package.checksum_rows[row];
  return r.end - r.start + 1u;
}

// Each call twice on a freshly started image: first with the library's
// RCBA cache empty, then with it filled.
int CountProtocolCalls(const std::vector<uint8_t>& image, Tally& tally) {
  for (const ProtocolCall& call : kProtocolCalls) {
    EmulatedBoard board;
    EmulatedBoard::Boot boot;
    std::string why;
    if (!Start(board, image, boot, why)) return tally.Fail(why);
    const uint64_t interface = board.CmosInterface();
    if (interface == 0) return tally.Fail("the driver installed no CMOS access protocol");
    CmosProtocol protocol(board, interface);
    cmos_cost::CallShape shape;
    shape.write = call.write;
    shape.range_bytes = RangeBytes(call);
    for (const bool first : {true, false}) {
      const std::string name = std::string(call.name) + (first ? "-first" : "-later");
      shape.cache_empty = first;
      const model::Trace& trace = board.Model().Trace();
      const std::size_t mark = trace.Mark();
      const CmosProtocol::Result r = call.write ? protocol.Write(kLookupByBank, call.bank, call.offset, kWritten)
                                                : protocol.Read(kLookupByBank, call.bank, call.offset);
      if (!r.call.completed) return tally.Fail(name + " did not return: " + r.call.fault);
      if (r.status != 0) return tally.Fail(name + " returned " + StatusName(r.status));
      tally.Note(name, trace.Size() - mark, cmos_cost::Accesses(shape), "accesses");
    }
  }
  return 0;
}

// --- The serial console ---------------------------------------------------------

// The serial path as the image finds it when it starts.
enum class SerialStart {
  kAtReset,     // nothing decoded, no logical device active
  kComAActive,  // the Super I/O's COM A active at its base, as an earlier stage may leave it
  kSetUp,       // as the console's start-up leaves it: decode, Super I/O, 8N1 at 115200, FIFOs on
};

struct ConsoleCall {
  const char* name;
  SerialStart start;
  // A SerialPortWrite of kWriteBytes after the start-up, with the UART's
  // byte time (line-status reads for a byte to leave the line); else
  // SerialPortInitialize, which the start-up runs.
  bool write;
  unsigned byte_time;
  unsigned cost;
};

constexpr unsigned kWriteBytes = 40;

namespace sc = serial_cost;
constexpr unsigned kModelByteTime = model::Uart16550::kDefaultByteTime;
constexpr ConsoleCall kConsoleCalls[] = {
    {"initialize-set-up", SerialStart::kSetUp, false, 0, sc::kInitialize + sc::kFifoTest + sc::kLoopbackTest},
    {"initialize-programming", SerialStart::kComAActive, false, 0, sc::kInitialize + sc::kProgram},
    {"initialize-programming-super-io-too", SerialStart::kAtReset, false, 0,
     sc::kInitialize + sc::kPortTable + sc::kProgram},
    {"write-40-instant-line", SerialStart::kSetUp, true, 0, sc::WriteCost(kWriteBytes, 0)},
    {"write-40-model-line", SerialStart::kSetUp, true, kModelByteTime, sc::WriteCost(kWriteBytes, kModelByteTime)},
};

// Untraced, before the image starts.
void Prepare(EmulatedBoard& board, SerialStart start) {
  const model::SerialPath& path = board.SerialDevices();
  if (start == SerialStart::kComAActive) {
    path.super_io.SetUpDevice(model::SerialPath::kComADevice, model::Uart16550::kCom1, true);
  } else if (start == SerialStart::kSetUp) {
    model::OpenSerialPath(board.Model(), path);
    path.com1.Program(0x03, 1);
    path.com1.SetFifoControl(0x01);
  }
}

// SerialPortWrite is found in the image's link map (it is a function of its
// own in every image with a console). SerialPortInitialize may be inlined
// into the debug library's constructor, which runs before the boot-services
// table library records gBS: its accesses are the start-up's before the
// entry's first boot-service call.
int CountConsoleCalls(const std::vector<uint8_t>& image, const std::string& map_path, Tally& tally) {
  if (map_path.empty()) {
    return tally.Fail("--count serial calls the image's SerialPortWrite: the image lies in no cell's "
                      "directory, so give its link map with --map");
  }
  MapFile map;
  if (map.Load(map_path) != MapFile::Status::kLoaded) {
    return tally.Fail("cannot read the link map " + map_path + ": " + map.Problem());
  }
  const std::optional<MapFile::Symbol> serial_write = map.Find("SerialPortWrite");
  if (!serial_write) {
    return tally.Fail("the image has no serial console: its link map " + map_path +
                      " names no SerialPortWrite (a RELEASE build has none)");
  }
  for (const ConsoleCall& call : kConsoleCalls) {
    EmulatedBoard board;
    Prepare(board, call.start);
    const model::Trace& trace = board.Model().Trace();
    std::size_t from = trace.Mark();
    EmulatedBoard::Boot boot;
    std::string why;
    if (!Start(board, image, boot, why)) return tally.Fail(why);
    std::size_t to = trace.Size();
    if (!call.write) {
      const std::vector<ServiceCall>& services = board.Cpu().ServiceCalls();
      if (!services.empty()) to = services.front().trace_mark;
    } else {
      Machine& cpu = board.Cpu();
      const std::string text(kWriteBytes, 'x');
      cpu.ResetScratch();
      const uint64_t buffer = cpu.Scratch(text.size());
      cpu.WriteMemory(buffer, text.data(), text.size());
      board.Uart().SetByteTime(call.byte_time);
      board.Serial().Clear();
      from = trace.Mark();
      const CallResult r = board.Call(boot.image.base + serial_write->address, {buffer, text.size()});
      if (!r.completed) return tally.Fail(std::string(call.name) + ": SerialPortWrite did not return: " + r.fault);
      if (board.Serial().Bytes() != text) {
        return tally.Fail(std::string(call.name) + ": SerialPortWrite put '" + board.Serial().Bytes() +
                          "' on the line, not the " + std::to_string(text.size()) + " bytes it was given");
      }
      to = trace.Size();
    }
    std::size_t ports = 0;
    for (std::size_t i = from; i < to; ++i) ports += trace.Entries()[i].IsPort() ? 1 : 0;
    tally.Note(call.name, ports, call.cost, "port accesses");
    if (ports != to - from) {
      tally.Wrong(std::string(call.name) + " made " + std::to_string(to - from - ports) +
                  " MMIO accesses; the console makes none");
    }
  }
  return 0;
}

}  // namespace

std::string DriverMapIn(const std::string& build_dir) { return build_dir + kDriverMap; }

std::string DriverMapBeside(const std::string& image_path) {
  const std::size_t slash = image_path.rfind('/');
  if (slash == std::string::npos) return "";
  const std::string dir = image_path.substr(0, slash);
  const std::size_t up = dir.rfind('/');
  const std::string cell = dir.substr(up == std::string::npos ? 0 : up + 1);
  if (!std::regex_match(cell, std::regex("[A-Z]+_[A-Z0-9]+"))) return "";
  const std::string parent = up == std::string::npos ? "." : dir.substr(0, up);
  return DriverMapIn(parent + "/workspace/Build/OrlixCmosAccessPkg/" + cell + "/X64");
}

int RunCounts(const SessionOptions& options, std::ostream& out, std::ostream& err) {
  Tally tally(options.check, out, err);
  std::vector<uint8_t> image;
  if (!ReadFile(options.image, image)) {
    return tally.Fail("cannot read the image " + options.image + " (build it first: make build)");
  }
  if (options.count_cmos) {
    const int status = CountProtocolCalls(image, tally);
    if (status != 0) return status;
  }
  if (options.count_serial) {
    const std::string map = options.map_file.empty() ? DriverMapBeside(options.image) : options.map_file;
    const int status = CountConsoleCalls(image, map, tally);
    if (status != 0) return status;
  }
  return tally.Status();
}

}  // namespace orlix::board
