// Counts the port and MMIO accesses of single CMOS access protocol calls on
// the model board, first call (RCBA still to be read from the LPC bridge)
// and later calls, and prints each as "NAME ACCESSES". With --check it also
// compares every figure with the cost the CMOS map is built to, as
// CmosCostModel.h states it (the invariant checker uses the same model).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"

#include "orlix/cost/CmosCostModel.h"

#include "OrlixCmosAccessDxe.h"
#include "OrlixSbBaseLibInternal.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace {

namespace cmos_cost = orlix::cmos_cost;

struct Call {
  const char* name;
  bool write;
  CMOS_LOOKUP_MODE mode;
  UINTN key;
  UINT8 offset;
};

constexpr CMOS_CHECKSUM_ENTRY kRows[] = {ORLIX_CMOS_CHECKSUM_ROWS};

// Bytes of the checksum region a write recomputes, as the layout picks it.
unsigned RangeBytes(const Call& call) {
  const CMOS_CHECKSUM_ENTRY* row =
      CmosLayoutChecksumRowForWrite(kRows, ARRAY_SIZE(kRows), static_cast<UINT32>(call.key), call.offset);
  return row ? row->EndOffset - row->StartOffset + 1u : 0u;
}

std::size_t Expected(const Call& call, bool first) {
  cmos_cost::CallShape shape;
  shape.write = call.write;
  shape.cache_empty = first;
  shape.range_bytes = call.write ? RangeBytes(call) : 0;
  return cmos_cost::Accesses(shape);
}

struct Figures {
  std::size_t first;
  std::size_t later;
};

Figures Measure(const Call& call) {
  orlix::model::Board board;
  orlix::host::Host host(board);
  PchResetBaseCaches();
  EFI_STATUS status = CmosAccessEntryPoint(static_cast<EFI_HANDLE>(host.ImageHandle()),
                                           static_cast<EFI_SYSTEM_TABLE*>(host.SystemTable()));
  VOID* interface = nullptr;
  if (EFI_ERROR(status) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiOrlixCmosAccessProtocolGuid, nullptr, &interface))) {
    std::fprintf(stderr, "cmos-access-count: the driver did not install its protocol\n");
    std::exit(2);
  }
  auto* protocol = static_cast<EFI_ORLIX_CMOS_ACCESS_PROTOCOL*>(interface);
  std::size_t counts[2];
  for (std::size_t& count : counts) {
    UINT8 value = 0x5A;
    const std::size_t mark = board.Trace().Mark();
    status = call.write ? protocol->Write(protocol, call.mode, call.key, call.offset, &value)
                        : protocol->Read(protocol, call.mode, call.key, call.offset, &value);
    if (status != EFI_SUCCESS) {
      std::fprintf(stderr, "cmos-access-count: %s returned 0x%llx\n", call.name,
                   static_cast<unsigned long long>(status));
      std::exit(2);
    }
    count = board.Trace().Since(mark).size();
  }
  return {counts[0], counts[1]};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  const Call calls[] = {
      {"read", false, CmosLookupByBank, 0, 0x20},
      {"write-bank0-0x20", true, CmosLookupByBank, 0, 0x20},
      {"write-bank0-0x45", true, CmosLookupByBank, 0, 0x45},
      {"write-bank0-0x05", true, CmosLookupByBank, 0, 0x05},
      {"write-bank1-0x10", true, CmosLookupByBank, 1, 0x10},
  };
  int mismatches = 0;
  for (const Call& call : calls) {
    const Figures f = Measure(call);
    std::printf("%s-first %zu\n%s-later %zu\n", call.name, f.first, call.name, f.later);
    if (check) {
      for (bool first : {true, false}) {
        const std::size_t got = first ? f.first : f.later;
        if (got != Expected(call, first)) {
          std::fprintf(stderr, "cmos-access-count: %s-%s made %zu accesses, the cost is %zu\n",
                       call.name, first ? "first" : "later", got, Expected(call, first));
          ++mismatches;
        }
      }
    }
  }
  return mismatches == 0 ? 0 : 1;
}
