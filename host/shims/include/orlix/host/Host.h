// The firmware's world on the host: while a Host object lives, MdePkg's own
// libraries, compiled for the host, and the shims below them act on its
// model board. The port and MMIO instructions go to the board's buses (and
// so into its trace); PCI configuration goes, through MdePkg's PciLib and
// PciExpressLib, as MMIO in the ECAM window at PcdPciExpressBaseAddress; gBS
// calls go to the board's boot services, with the pool in host memory;
// assertions and debug messages are recorded here.
//
// This header includes no EDK II header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orlix/model/Board.h"

namespace orlix::host {

struct Assertion {
  std::string file;  // as the compiler spelled __FILE__
  uint64_t line;
  std::string text;
  std::string FileName() const;  // the last path component of file
};

struct DebugMessage {
  uint64_t level;
  std::string format;  // unformatted
  bool printed;        // level shares a bit with PcdDebugPrintErrorLevel
};

class Host {
 public:
  static constexpr std::size_t kPoolSize = 64 * 1024;
  static constexpr uint64_t kImageHandle = 0x7D000000;

  explicit Host(model::Board& board);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  model::Board& Board() { return board_; }

  const std::vector<Assertion>& Assertions() const { return assertions_; }
  void ClearAssertions() { assertions_.clear(); }
  const std::vector<DebugMessage>& Messages() const { return messages_; }
  unsigned Breakpoints() const { return breakpoints_; }
  unsigned DeadLoops() const { return dead_loops_; }

  // Bit 0 of PcdDebugPropertyMask.
  void SetAssertionsEnabled(bool enabled);

  // The EFI_HANDLE and EFI_SYSTEM_TABLE * an entry point is given, as
  // opaque pointers (the shim's gImageHandle and gST).
  void* ImageHandle() const;
  void* SystemTable() const;

  // Used by the shims.
  static Host& Current();
  void RecordAssertion(const char* file, uint64_t line, const char* text);
  void RecordMessage(uint64_t level, const char* format, bool printed);
  void RecordBreakpoint() { ++breakpoints_; }
  void RecordDeadLoop() { ++dead_loops_; }

 private:
  model::Board& board_;
  uint8_t* pool_ = nullptr;
  std::vector<Assertion> assertions_;
  std::vector<DebugMessage> messages_;
  unsigned breakpoints_ = 0;
  unsigned dead_loops_ = 0;
  Host* previous_ = nullptr;
};

// Puts every host build setting back to its default; Host's constructor
// calls it. Each group of settings registers the one function that holds
// its defaults; registering also applies them.
void ResetPcds();
void RegisterPcdReset(void (*reset)());

}  // namespace orlix::host
