// An x86-64 CPU (Unicorn) in front of the platform model: it loads PE32+
// images into guest memory and runs them with a UEFI system table whose
// services are handled on the host.
//
// What the guest sees:
// - RAM in a few fixed ranges (tables, trap page, stack, pool, images,
//   scratch); page 0 is unmapped, so a NULL dereference faults.
// - IN/OUT go to the model's port bus; every access from 0x80000000 up to
//   1 TiB goes to the model's memory bus (ECAM window, root complex block,
//   local APIC; what no device claims reads all ones there, as the model
//   decides). RDMSR in a loaded image is answered by the model
//   (Board::ReadMsr).
// - The boot services the images use (AllocatePool, FreePool,
//   InstallProtocolInterface, LocateProtocol, HandleProtocol, OpenProtocol)
//   are the model's, so its fault injection is the board's. CreateEvent
//   and CloseEvent hand out and take back events that are never signalled.
//   Every other slot answers EFI_UNSUPPORTED and is logged. ConOut collects
//   text; an application can be given shell parameters.
// - INT3 is a breakpoint whose handler returns; each one is logged and its
//   listeners hear of it. Any other exception stops the run with a fault.
// A call into the guest pushes a sentinel return address and runs until the
// CPU reaches it; anything else (fault, hlt, time limit) is a failed call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orlix/model/Board.h"

struct uc_struct;

namespace orlix::board {

// Guest physical layout.
namespace guest {
constexpr uint64_t kTablesBase = 0x00010000;  // system table and its tables
constexpr uint64_t kTablesSize = 0x00010000;
constexpr uint64_t kTrapBase = 0x00020000;    // one `ret` per service
constexpr uint64_t kTrapSize = 0x00001000;
constexpr uint64_t kSentinel = 0x00021000;    // return address of host calls
constexpr uint64_t kScratchBase = 0x00030000; // buffers for host-made calls
constexpr uint64_t kScratchSize = 0x00010000;
constexpr uint64_t kStackBase = 0x00100000;
constexpr uint64_t kStackSize = 0x00100000;
constexpr uint64_t kPoolBase = 0x01000000;
constexpr uint64_t kPoolSize = 0x01000000;
constexpr uint64_t kImageBase = 0x04000000;
constexpr uint64_t kImageSize = 0x04000000;
constexpr uint64_t kDeviceBase = 0x80000000;
constexpr uint64_t kDeviceEnd = 1ull << 40;
// Image handles are opaque values outside the model's handle sequence.
constexpr uint64_t kImageHandleBase = 0x7D000000;
constexpr uint64_t kConsoleOutHandle = 0x7C000010;
constexpr uint64_t kEventBase = 0x7B000000;  // opaque event values
}  // namespace guest

struct LoadedImage {
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t entry = 0;
  uint64_t handle = 0;
  uint16_t subsystem = 0;
};

struct CallResult {
  bool completed = false;  // came back to the sentinel
  uint64_t rax = 0;
  std::string fault;       // why it did not, when it did not
};

// A boot or runtime service, or a ConOut function, called by the guest.
struct ServiceCall {
  std::string name;
  uint64_t args[6];
  uint64_t status;
  bool provided;           // false: not offered, answered EFI_UNSUPPORTED
  std::size_t trace_mark;  // model trace size at the call
  uint64_t caller;         // the return address
};

struct Breakpoint {
  uint64_t rip;  // address after the INT3
  std::size_t trace_mark;
};

// What one call into the guest cost, counted while cost counting is on:
// the instructions executed inside the image range (the board's service
// stubs lie outside it), and the deepest stack, the largest distance below
// the RSP at entry (which points at the return address) that RSP reached
// at one of those instructions or that a byte written by the guest reached.
struct CallCost {
  uint64_t instructions = 0;
  uint64_t deepest_stack = 0;
};

struct WatchedWrite {
  uint64_t address;
  unsigned size;
  uint64_t value;
  std::size_t trace_mark;
  std::size_t service_calls;  // service calls made before it
};

class Machine {
 public:
  // The time one call into the guest may take before it counts as hung.
  static constexpr uint64_t kCallTimeoutMicros = 20'000'000;

  explicit Machine(model::Board& board);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // False when Unicorn could not be set up; Error() says why.
  bool Ready() const { return uc_ != nullptr && error_.empty(); }
  const std::string& Error() const { return error_; }

  model::Board& Board() { return board_; }
  uint64_t SystemTable() const { return guest::kTablesBase; }
  uint64_t BootServicesTable() const;
  // What the boot-services table holds for a service ("LocateProtocol"), 0
  // for a name it does not have.
  uint64_t BootService(const std::string& name);

  // Maps, relocates and copies an image into the next free image slot.
  bool Load(const std::vector<uint8_t>& file, LoadedImage& image, std::string& error);
  // Has RDMSR in the code at [base, base + size) answered by the model
  // (Load does it for each image); false when Unicorn refuses.
  bool AnswerMsrReads(uint64_t base, uint64_t size);
  // Gives a loaded application what the shell would: a handle of its own
  // carrying the shell parameters protocol with argv (argv[0] the name).
  bool GiveShellParameters(LoadedImage& image, const std::vector<std::u16string>& argv, std::string& error);
  // Calls the image's entry point with its handle and the system table.
  CallResult Start(const LoadedImage& image);
  // Calls a guest function with the UEFI calling convention.
  CallResult Call(uint64_t function, const std::vector<uint64_t>& args);

  // Guest memory.
  bool ReadMemory(uint64_t address, void* out, std::size_t size);
  bool WriteMemory(uint64_t address, const void* data, std::size_t size);
  uint64_t Read64(uint64_t address);
  uint8_t Read8(uint64_t address);
  void Write64(uint64_t address, uint64_t value);
  // Scratch buffers for calls made by the host; Reset frees them all.
  uint64_t Scratch(std::size_t size, std::size_t align = 16);
  void ResetScratch() { scratch_next_ = guest::kScratchBase; }

  // What the guest did.
  const std::vector<ServiceCall>& ServiceCalls() const { return service_calls_; }
  std::size_t CountServiceCalls(const std::string& name) const;
  const std::vector<Breakpoint>& Breakpoints() const { return breakpoints_; }
  const std::u16string& TextOutput() const { return text_output_; }
  void WatchWrites(uint64_t address, unsigned size);
  const std::vector<WatchedWrite>& WatchedWrites() const { return watched_writes_; }
  // From now on every Call counts its cost; off by default, as the hooks
  // make each instruction slower.
  void CountCost();
  // The cost of the last Call, zero while counting is off.
  const CallCost& LastCost() const { return cost_; }

  // Called after every port access the guest makes, and for ConOut text.
  void SetPortListener(std::function<void(uint16_t port)> listener) { port_listener_ = std::move(listener); }
  void SetTextListener(std::function<void(const std::u16string&)> listener) {
    text_listener_ = std::move(listener);
  }
  // Called at each breakpoint, once it is logged, before the guest goes on;
  // listeners are called in the order they were added.
  using BreakpointListener = std::function<void(const Breakpoint&)>;
  void AddBreakpointListener(BreakpointListener listener) { breakpoint_listeners_.push_back(std::move(listener)); }

 private:
  friend struct MachineHooks;

  void BuildTables();
  void Fail(const std::string& why);
  // Notes a stack pointer or written address against the deepest stack.
  void Reach(uint64_t address);
  void Dispatch(uint64_t trap);
  uint64_t HandleBootService(const std::string& name, const uint64_t* a, bool& provided);
  uint64_t TextOutService(const std::string& name, const uint64_t* a, bool& provided);
  bool ReadGuid(uint64_t address, model::Guid& guid);

  model::Board& board_;
  uc_struct* uc_ = nullptr;
  std::string error_;
  std::string fault_;
  uint64_t next_image_ = guest::kImageBase;
  uint64_t next_image_handle_ = guest::kImageHandleBase;
  uint64_t scratch_next_ = guest::kScratchBase;
  std::vector<uint64_t> events_;  // type of each event handed out
  std::vector<std::string> trap_names_;  // by trap offset; empty = no service
  std::vector<ServiceCall> service_calls_;
  std::vector<Breakpoint> breakpoints_;
  std::vector<WatchedWrite> watched_writes_;
  bool counting_cost_ = false;
  uint64_t entry_rsp_ = 0;
  CallCost cost_;
  std::u16string text_output_;
  std::function<void(uint16_t)> port_listener_;
  std::function<void(const std::u16string&)> text_listener_;
  std::vector<BreakpointListener> breakpoint_listeners_;
};

// "EFI_SUCCESS", "EFI_OUT_OF_RESOURCES", ... or the value in hex.
std::string StatusName(uint64_t status);

}  // namespace orlix::board
