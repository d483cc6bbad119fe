// One invariant checker for the CMOS access protocol, run after every call:
// the host-built driver on a model board, each call compared with the
// oracle (CmosOracle.h) and with the properties that hold for any input.
//
// After a call:
// - the status is the oracle's, and so is the byte at Value;
// - CMOS equals the oracle's image: a successful write changes only the
//   addressed byte and the two checksum bytes of its region, anything else
//   changes nothing;
// - after a successful write the recomputed region verifies, and every other
//   region that verified before still verifies unless the caller's byte is
//   one of its checksum bytes;
// - when the index save succeeds, ports 0x70 and 0x72 hold what they held
//   before (NMI-disable bit included) and alternate access is off; when it
//   fails (no RCBA known, a stale one, a root complex block that does not
//   decode, an alternate access bit that does not take) they hold what the
//   access left there, and alternate access is as it was;
// - only the RTC ports 0x70-0x73, RCBA + 0x3410 (the RCBA the library
//   uses), the LPC bridge's configuration registers and, while an assertion
//   is reported, the UART at 0x3F8 are touched;
// - the call's first write to the bank's index port is the offset, bit 7
//   included;
// - the library's RCBA cache holds what the oracle says it must;
// - the number of accesses is the cost model's (orlix/cost/CmosCostModel.h).
//
// A broken invariant comes back as text (CmosCheck::failure), one line per
// broken property after a line naming the call; nothing here depends on a
// test framework, so a fuzzer can abort on it. This header includes no
// EDK II header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CmosOracle.h"

namespace orlix::model {
class Board;
}

namespace orlix::test {

// The board a checker starts from.
struct CmosBoardState {
  CmosImage cmos;              // both banks
  uint32_t rcba = 0;           // LPC bridge register 0xF0 (passed through ClampRcba)
  uint8_t index70 = 0;         // port 0x70, NMI-disable bit included
  uint8_t index72 = 0;
  bool alternate_access = false;  // bit 4 of RCBA + 0x3410 on entry
  bool rcrb_decoding = true;      // false: the root complex block reads all ones
  bool alternate_access_takes = true;  // false: bit 4 of RCBA + 0x3410 keeps its value
  bool lpc_answers = true;     // false: the LPC function is hidden from configuration space

  // The model board's defaults: clean CMOS with valid checksums, RCBA
  // 0xFED1C001, 0x70 = 0x0D, 0x72 = 0x00, alternate access off.
  static CmosBoardState Default();
};

struct CmosCheck {
  bool ok = true;
  std::string failure;  // empty when ok
  uint64_t status = 0;  // what the call returned
  uint8_t value = 0;    // the byte at Value after the call
};

class CmosChecker {
 public:
  // Builds the board from state, empties the library's base caches and
  // loads the driver (its entry point, protocol installed on the board).
  explicit CmosChecker(const CmosBoardState& state);
  ~CmosChecker();
  CmosChecker(const CmosChecker&) = delete;
  CmosChecker& operator=(const CmosChecker&) = delete;

  // Makes the call through the protocol and checks it. The board's trace is
  // cleared before each call, so it holds that call's accesses after.
  CmosCheck Call(const CmosCall& call);

  // Between calls: LPC 0xF0 takes a new value (clamped); the library's cache
  // keeps what it holds.
  void SetRcba(uint32_t value);
  // Between calls: the LPC function hidden from configuration space (its
  // registers read all ones; its block stays where it was) or shown again.
  void SetLpcAnswers(bool answers);
  // Puts the board back into state; the driver stays loaded. With
  // empty_caches the library's base caches are emptied too, as at load.
  void Reset(const CmosBoardState& state, bool empty_caches = true);

  // An RCBA whose 16 KiB block would overlap the PCI configuration window
  // is moved out of it (bit 31 flipped), so that every address the library
  // forms from it means what it means on the board; other values pass.
  static uint32_t ClampRcba(uint32_t value);

  model::Board& Board();
  uint64_t CallsChecked() const { return calls_; }
  uint64_t Failures() const { return failures_; }
  // Calls checked by every checker of this process.
  static uint64_t TotalCallsChecked();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  uint32_t rcba_cache_ = 0;  // the oracle's view of the library's cache
  uint64_t calls_ = 0;
  uint64_t failures_ = 0;
};

}  // namespace orlix::test
