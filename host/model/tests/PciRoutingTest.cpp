// What the PCI bus passes on: configuration cycles only along bridges whose
// bus numbers name the bus and that are in D0, I/O and memory only through
// their windows with their decode on, functions that decode only in D0, and
// the reset that leaving D3hot brings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orlix/model/Board.h"
#include "orlix/model/PciBridge.h"
#include "orlix/model/PciUart.h"

namespace orlix::model {
namespace {

constexpr uint16_t kPm = 0x50;
constexpr uint16_t kUartPort = 0x3000;
constexpr uint32_t kUartMemory = 0xFE200000;

constexpr uint64_t Config(uint8_t bus, uint8_t device, uint16_t reg) {
  return EcamWindow::kDefaultBase + (uint64_t{bus} << 20) + (uint64_t{device} << 15) + reg;
}

// Bus 0 device 28 -> bus 1 device 0 -> bus 2: a UART at device 0 with an
// I/O BAR (0) and a memory BAR (1), everything decoding and in D0.
class PciRouting : public ::testing::Test {
 public:
  PciRouting() {
    board.AttachPciFunction({0, 28, 0}, outer);
    board.AttachPciFunction({1, 0, 0}, inner);
    board.AttachPciFunction({2, 0, 0}, function);
    outer.SetBuses(0, 1, 2);
    inner.SetBuses(1, 2, 2);
    outer.SetIoWindow(0x2000, 0x3FFF);
    inner.SetIoWindow(0x3000, 0x3FFF);
    outer.SetMemoryWindow(0xFE000000, 0xFE3FFFFF);
    inner.SetMemoryWindow(0xFE200000, 0xFE2FFFFF);
    for (PciConfigSpace* f : {static_cast<PciConfigSpace*>(&outer), static_cast<PciConfigSpace*>(&inner),
                              static_cast<PciConfigSpace*>(&function)}) {
      f->Set16(PciConfigSpace::kRegCommand, PciConfigSpace::kIoDecode | PciConfigSpace::kMemoryDecode);
      f->SetPmRegister(kPm, PciConfigSpace::kD0);
    }
    function.SetBar(0, PciUart::BarKind::kIo, kUartPort);
    function.SetBar(1, PciUart::BarKind::kMemory, kUartMemory);
  }

  Board board;
  PciBridge outer;
  PciBridge inner;
  Uart16550 uart;
  PciUart function{uart};
};

struct RouteCase {
  const char* name;
  std::function<void(PciRouting&)> spoil;
  bool config;  // the UART's vendor ID reads back
  bool io;      // its line status answers at its I/O BAR
  bool memory;  // and at its memory BAR
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public PciRouting, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, CyclesReachTheUartOnlyAlongBridgesThatPassThemOn) {
  const RouteCase& c = GetParam();
  c.spoil(*this);
  EXPECT_EQ(board.MmioRead(Config(2, 0, 0x00), 2), c.config ? 0x1B36u : 0xFFFFu);
  function.SetUartBar(0);
  EXPECT_EQ(board.IoRead(kUartPort + 5, 1), c.io ? 0x60u : 0xFFu);
  function.SetUartBar(1);
  EXPECT_EQ(board.MmioRead(kUartMemory + 5, 1), c.memory ? 0x60u : 0xFFu);
  // A bridge answers for itself in every state.
  EXPECT_EQ(board.MmioRead(Config(0, 28, 0x00), 2), 0x8086u);
}

const RouteCase kRoutes[] = {
    {"AllOn", [](PciRouting&) {}, true, true, true},
    {"OuterInD3hot", [](PciRouting& p) { p.outer.SetPmRegister(kPm, PciConfigSpace::kD3hot); }, false, false, false},
    {"InnerInD1", [](PciRouting& p) { p.inner.SetPmRegister(kPm, 1); }, false, false, false},
    // Bus numbers gate configuration; I/O and memory go by the windows.
    {"SubordinateBelowTheBus", [](PciRouting& p) { p.outer.SetBuses(0, 1, 1); }, false, true, true},
    {"InnerSecondaryElsewhere", [](PciRouting& p) { p.inner.SetBuses(1, 3, 3); }, false, false, false},
    {"OuterSecondaryZero", [](PciRouting& p) { p.outer.SetBuses(0, 0, 2); }, false, false, false},
    // Decode enables and windows gate I/O and memory, never configuration.
    {"OuterIoDecodeOff", [](PciRouting& p) { p.outer.Set16(PciConfigSpace::kRegCommand, PciConfigSpace::kMemoryDecode); },
     true, false, true},
    {"InnerMemoryDecodeOff", [](PciRouting& p) { p.inner.Set16(PciConfigSpace::kRegCommand, PciConfigSpace::kIoDecode); },
     true, true, false},
    {"InnerIoWindowBelowTheBar", [](PciRouting& p) { p.inner.SetIoWindow(0x2000, 0x2FFF); }, true, false, true},
    {"OuterMemoryWindowClosed", [](PciRouting& p) { p.outer.SetMemoryWindow(0xFE400000, 0xFE000000); }, true, true, false},
    {"InnerPrefetchableWindowOnly",
     [](PciRouting& p) {
       p.inner.SetMemoryWindow(0xFE300000, 0xFE3FFFFF);
       p.inner.Set16(PciBridge::kRegPrefetchBase, 0xFE20);
       p.inner.Set16(PciBridge::kRegPrefetchLimit, 0xFE20);
     },
     true, true, true},
    {"UartInD3hot", [](PciRouting& p) { p.function.SetPmRegister(kPm, PciConfigSpace::kD3hot); }, true, false, false},
    {"UartDecodeOff", [](PciRouting& p) { p.function.SetCommand(0); }, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, Routes, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(PciRouting, AnUnreachedFunctionIgnoresWritesAndTheTraceShowsAllOnes) {
  outer.SetPmRegister(kPm, PciConfigSpace::kD3hot);
  board.MmioWrite(Config(2, 0, 0x04), 2, 0);
  EXPECT_EQ(function.Command(), PciConfigSpace::kIoDecode | PciConfigSpace::kMemoryDecode);
  board.MmioWrite(Config(0, 28, kPm), 2, PciConfigSpace::kD0);  // D3hot -> D0: the bridge resets
  board.Clock().Advance(PciConfigSpace::kD3hotRecoveryNs);
  EXPECT_EQ(outer.Command(), 0);
  EXPECT_EQ(board.MmioRead(Config(2, 0, 0x00), 2), 0x1B36u);  // configuration needs no decode enable
  EXPECT_EQ(board.IoRead(kUartPort + 5, 1), 0xFFu);           // I/O does
  EXPECT_EQ(board.Trace().Entries().back(), PortRead(kUartPort + 5, 0xFF));
}

struct ResetCase {
  const char* name;
  bool no_soft_reset;
  uint8_t from, to;
  bool resets;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class SoftReset : public PciRouting, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(SoftReset, LeavingD3hotForD0WithoutNoSoftResetPutsBarsAndCommandBack) {
  const ResetCase& c = GetParam();
  constexpr uint16_t kPmeEnable = 0x0100;
  function.SetPmRegister(kPm, c.from, c.no_soft_reset);
  board.MmioWrite(Config(2, 0, kPm), 2, kPmeEnable | c.to | PciConfigSpace::kNoSoftReset);  // the bit is read-only
  inner.SetPmRegister(kPm, c.from, c.no_soft_reset);
  board.MmioWrite(Config(1, 0, kPm), 2, c.to);

  const uint16_t decode = PciConfigSpace::kIoDecode | PciConfigSpace::kMemoryDecode;
  EXPECT_EQ(function.Command(), c.resets ? 0 : decode);
  EXPECT_EQ(function.Bar(0), c.resets ? 0x1u : kUartPort | 1u);  // the type bits stay
  EXPECT_EQ(function.Bar(1), c.resets ? 0u : kUartMemory);
  EXPECT_EQ(function.Get16(kPm), kPmeEnable | c.to | (c.no_soft_reset ? PciConfigSpace::kNoSoftReset : 0));
  // A bridge loses its command register; its bus numbers and windows stay.
  EXPECT_EQ(inner.Command(), c.resets ? 0 : decode);
  EXPECT_EQ(*inner.SecondaryBus(), 2);
  EXPECT_EQ(inner.Get16(PciBridge::kRegMemoryBase), 0xFE20);
  EXPECT_EQ(function.SoftResets(), c.resets ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftReset,
                         ::testing::Values(ResetCase{"D3hotToD0", false, 3, 0, true},
                                           ResetCase{"D3hotToD0NoSoftReset", true, 3, 0, false},
                                           ResetCase{"D2ToD0", false, 2, 0, false},
                                           ResetCase{"D0ToD0", false, 0, 0, false},
                                           ResetCase{"D0ToD3hot", false, 0, 3, false}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlix::model
