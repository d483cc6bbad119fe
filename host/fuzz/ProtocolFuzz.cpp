// The CMOS access protocol over any board and any sequence of calls: the
// input decodes into a board (CMOS contents of both banks, the RCBA
// register, what ports 0x70 and 0x72 hold, alternate access on entry) and
// calls (Read or Write, any 32-bit mode, any 64-bit key, any offset and
// value, NULL pointers, a foreign This), with the RCBA register changing,
// and the LPC function hidden or shown, now and then between calls. The invariant checker (CmosChecker.h) runs
// after every call; a broken invariant stops the run with its text.
#include <fuzzer/FuzzedDataProvider.h>

#include "CmosChecker.h"
#include "FuzzCheck.h"
#include "orlix/model/Board.h"

namespace {

using orlix::test::CmosBoardState;
using orlix::test::CmosCall;
using orlix::test::CmosChecker;
using orlix::test::CmosOperation;
using orlix::test::CmosRegion;
using orlix::test::CmosThis;

orlix::fuzz::CallCounter gCalls("calls");

// Values the protocol and the board give a meaning to come often; any other
// value of the width comes too.
uint32_t Rcba(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<unsigned>(0, 7)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 0xFED1C000;  // the block's address, enable bit clear
    case 3: return in.ConsumeIntegral<uint32_t>();
    case 4: return 0xFED18001;  // another block
    default: return orlix::model::Board::kDefaultRcba;
  }
}

uint32_t Mode(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<unsigned>(0, 7)) {
    case 0: return in.ConsumeIntegral<uint32_t>();
    case 1: return 2;
    case 2:
    case 3:
    case 4: return 1;
    default: return 0;
  }
}

uint64_t Key(FuzzedDataProvider& in) {
  static constexpr uint64_t kKeys[] = {0, 1, 0x70, 0x72, 2, 0x71, 0x73, 0x170, 1ull << 32, ~0ull, ~0ull - 1,
                                       0xFFFFFFFF, 0xFFFFFFFF00000000ull, 0x100000070ull, 0x80};
  const unsigned pick = in.ConsumeIntegralInRange<unsigned>(0, 31);
  if (pick < sizeof kKeys / sizeof kKeys[0]) return kKeys[pick];
  if (pick < 24) {  // the usual ones once more: bank 0 or 1, by number or by index port
    const unsigned bank = (pick >> 1) & 1;
    return (pick & 1) != 0 ? 0x70 + 2 * bank : bank;
  }
  return in.ConsumeIntegral<uint64_t>();
}

CmosBoardState Board(FuzzedDataProvider& in) {
  CmosBoardState state = CmosBoardState::Default();
  switch (in.ConsumeIntegralInRange<unsigned>(0, 4)) {
    case 0:  // the model board's clean contents
      break;
    case 1: {  // one value everywhere
      const uint8_t fill = in.ConsumeIntegral<uint8_t>();
      for (auto& bank : state.cmos.banks) bank.fill(fill);
      break;
    }
    default: {  // bytes of the input; with valid checksums, or as they come
      const bool fix = in.ConsumeBool();
      for (auto& bank : state.cmos.banks) {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 128));
        std::copy(bytes.begin(), bytes.end(), bank.begin());
      }
      if (fix) {
        for (const CmosRegion& region : orlix::test::CmosRegions()) StoreChecksum(state.cmos, region);
      }
      break;
    }
  }
  state.rcba = Rcba(in);
  state.index70 = in.ConsumeIntegral<uint8_t>();
  state.index72 = in.ConsumeIntegral<uint8_t>();
  state.alternate_access = in.ConsumeBool();
  // Now and then a root complex block that does not decode, an alternate
  // access bit that does not take, or an LPC function hidden.
  const unsigned fault = in.ConsumeIntegralInRange<unsigned>(0, 7);
  state.rcrb_decoding = fault != 0;
  state.alternate_access_takes = fault != 1;
  state.lpc_answers = fault != 2;
  return state;
}

CmosCall Call(FuzzedDataProvider& in) {
  CmosCall call;
  call.operation = in.ConsumeBool() ? CmosOperation::kWrite : CmosOperation::kRead;
  call.mode = Mode(in);
  call.key = Key(in);
  call.offset = in.ConsumeIntegral<uint8_t>();
  call.value = in.ConsumeIntegral<uint8_t>();
  const uint8_t odd = in.ConsumeIntegral<uint8_t>();
  call.null_value = (odd & 0x1F) == 1;
  call.self = (odd & 0x1F) == 2 ? CmosThis::kNull : (odd & 0x1F) == 3 ? CmosThis::kForeign : CmosThis::kDriver;
  return call;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  CmosChecker checker(Board(in));
  for (unsigned n = 0; n < 512 && in.remaining_bytes() > 0; ++n) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 31)) {
      case 0: case 1: checker.SetRcba(Rcba(in)); break;
      case 2: checker.SetLpcAnswers(in.ConsumeBool()); break;
      default: break;
    }
    const CmosCall call = Call(in);
    gCalls.Add();
    const orlix::test::CmosCheck check = checker.Call(call);
    FUZZ_CHECK(check.ok, "call %u broke an invariant:\n%s", n, check.failure.c_str());
  }
  return 0;
}
