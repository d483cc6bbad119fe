// The register-base search along a PCI path, in its I/O and memory forms,
// over a model whose bridges pass on only what their registers let through:
// D0 from the root outwards, bus numbers, nested windows, the BAR scan,
// programming and read-back, decode enables last, and each refusal.
#include <algorithm>
#include <functional>
#include <optional>

#include "SerialFixture.h"
#include "orlix/model/LocalApic.h"
#include "orlix/model/PciBridge.h"
#include "orlix/model/PciUart.h"

extern "C" {
#include <IndustryStandard/PciExpress21.h>
}

namespace orlix::test {
namespace {

using model::PciBridge;
using model::PciConfigSpace;
using model::PciUart;
using BarKind = PciUart::BarKind;

// Addresses of one form of the search, all on 4 KiB / 1 MiB granules.
struct Form {
  const char* name;
  bool mmio;
  uint32_t outer_base, outer_limit;  // window of the bridge on bus 0
  uint32_t inner_base, inner_limit;  // window of the bridge on bus 1
  uint32_t uart_base;                // in the inner window
  uint32_t outside;                  // in neither window
  uint32_t granule;                  // window granule, less one
  BarKind kind;                      // the UART's BAR
  BarKind other;
};

const Form kIoForm{"Io", false, 0x2000, 0x3FFF, 0x3000, 0x3FFF, 0x3000, 0x5000, 0xFFF, BarKind::kIo, BarKind::kMemory};
const Form kMemoryForm{"Memory",   true,       0xFE000000, 0xFE3FFFFF, 0xFE200000,      0xFE2FFFFF,
                       0xFE200000, 0xFE500000, 0xFFFFF,    BarKind::kMemory, BarKind::kIo};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

constexpr uint16_t kBridgePm = 0x50;
constexpr uint16_t kUartPm = 0x44;
constexpr uint64_t kEcam = model::EcamWindow::kDefaultBase;

constexpr uint64_t Config(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
  return kEcam + PCI_ECAM_ADDRESS(uint64_t{bus}, uint64_t{device}, uint64_t{function}, uint64_t{reg});
}

// A bridge whose secondary bus number reads 0 once it has been read a given
// number of times: a path that goes away between two searches.
class FadingBridge : public PciBridge {
 public:
  uint32_t ConfigRead(uint16_t reg, unsigned width) override {
    if (reg == kRegSecondaryBus && width == 1 && fade_after.has_value()) {
      if (*fade_after == 0) return 0;
      --*fade_after;
    }
    return PciBridge::ConfigRead(reg, width);
  }
  std::optional<unsigned> fade_after;
};

// Bus 0 device 0x1C function 2 -> bus 1 device 3 -> bus 2: the UART at
// device 0 function 1, with its UART behind the second BAR of its kind's
// scan order (BAR 0 is of the other kind). The outer bridge and the UART
// start in D3hot with No_Soft_Reset clear: leaving it resets them.
class PciPath : public SerialFixture {
 public:  // the refusal cases spoil the set-up from outside
  void Build(const Form& f) {
    form = &f;
    gHostPcd_PcdSerialUseMmio = f.mmio;
    gHostPcd_PcdSerialRegisterBase = f.uart_base;
    board_.AttachPciFunction({0, 0x1C, 2}, outer);
    board_.AttachPciFunction({1, 3, 0}, inner);
    board_.AttachPciFunction({2, 0, 1}, function);
    outer.SetBuses(0, 1, 2);
    inner.SetBuses(1, 2, 2);
    SetWindow(outer, f.outer_base, f.outer_limit);
    SetWindow(inner, f.inner_base, f.inner_limit);
    outer.SetPmRegister(kBridgePm, 3);
    inner.SetPmRegister(kBridgePm, 0);
    function.SetBar(0, f.other);
    function.SetBar(1, f.kind);
    function.SetUartBar(1);
    function.SetPmRegister(kUartPm, 3);
    UsePath({{0x1C, 2, kBridgePm}, {3, 0, kBridgePm}, {0, 1, kUartPm}});
  }

  void SetWindow(PciBridge& bridge, uint32_t base, uint32_t limit) {
    if (form->mmio) {
      bridge.SetMemoryWindow(base, limit);
    } else {
      bridge.SetIoWindow(static_cast<uint16_t>(base), static_cast<uint16_t>(limit));
    }
  }

  void UsePath(std::initializer_list<SERIAL_PCI_PATH_ENTRY> rows) {
    path.assign(rows);
    path.push_back({SERIAL_PCI_PATH_END, 0, 0});
    gHostPcd_PcdSerialPciDevicePath = path.data();
    gHostPcd_PcdSerialPciDevicePath_Size = path.size() * sizeof(SERIAL_PCI_PATH_ENTRY);
  }

  // The UART keeps its set-up on the way to D0, so that what an earlier
  // stage left in its BARs is what the search finds.
  void KeepUartSetUp() { function.SetPmRegister(kUartPm, 3, true); }

  // The same function answering at a second address too.
  void AlsoAt(model::PciAddress address, model::PciFunction& at) { board_.AttachPciFunction(address, at); }

  uint64_t UartRegister(unsigned offset) const { return form->uart_base + offset; }

  // What the search wrote, in order: configuration and UART registers.
  Accesses Writes() {
    return board_.Trace().Filter([](const Access& a) { return a.IsWrite(); });
  }

  Access UartWrite(unsigned offset, uint8_t value) const {
    return form->mmio ? model::MmioWrite(UartRegister(offset), value, 1)
                      : model::PortWrite(UartRegister(offset), value);
  }

  const Form* form = nullptr;
  FadingBridge outer;
  PciBridge inner;
  model::Uart16550 uart;
  PciUart function{uart};
  std::vector<SERIAL_PCI_PATH_ENTRY> path;
};

class PciForms : public PciPath, public ::testing::WithParamInterface<Form> {};

TEST_P(PciForms, EachFunctionComesToD0FromTheRootOutwardsThenTheBarThenDecodeThenTheFifos) {
  Build(GetParam());
  // The whole chain in D3hot, No_Soft_Reset clear, with PME enable beside
  // each power state: that bit is not the search's and stays.
  constexpr uint16_t kPmeEnable = 0x0100;
  inner.SetPmRegister(kBridgePm, 3);
  for (PciConfigSpace* f : {static_cast<PciConfigSpace*>(&outer), static_cast<PciConfigSpace*>(&inner)}) {
    f->Set16(kBridgePm, kPmeEnable | 3);
  }
  function.Set16(kUartPm, kPmeEnable | 3);
  const uint16_t decode = form->mmio ? 0x02 : 0x01;
  const uint32_t bar = form->uart_base | (form->mmio ? 0 : 1);

  EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);

  const Accesses expected = {
      model::MmioWrite(Config(0, 0x1C, 2, kBridgePm), kPmeEnable, 2),  // outer: D3hot -> D0, reset
      model::MmioWrite(Config(1, 3, 0, kBridgePm), kPmeEnable, 2),     // inner, now reached
      model::MmioWrite(Config(2, 0, 1, kUartPm), kPmeEnable, 2),       // UART, before its BAR
      model::MmioWrite(Config(2, 0, 1, 0x14), form->uart_base),        // BAR 1
      model::MmioWrite(Config(0, 0x1C, 2, 0x04), decode, 2),           // decode from the root
      model::MmioWrite(Config(1, 3, 0, 0x04), decode, 2),
      model::MmioWrite(Config(2, 0, 1, 0x04), decode, 2),              // the UART last
      UartWrite(R_UART_FCR, 0x01),                                     // FIFOs, through every bridge
  };
  EXPECT_EQ(Writes(), expected) << board_.Trace().Dump();
  // The BAR is read back right after it is written.
  const Accesses& all = board_.Trace().Entries();
  const auto written = std::find(all.begin(), all.end(), expected[3]);
  ASSERT_NE(written, all.end());
  ASSERT_NE(written + 1, all.end());
  EXPECT_EQ(*(written + 1), model::MmioRead(Config(2, 0, 1, 0x14), bar));
  EXPECT_EQ(function.Bar(1), bar);
  for (const PciConfigSpace* f : {static_cast<const PciConfigSpace*>(&outer), static_cast<const PciConfigSpace*>(&inner),
                                  static_cast<const PciConfigSpace*>(&function)}) {
    EXPECT_EQ(f->SoftResets(), 1u);
  }
  EXPECT_TRUE(function.Decoding());
  EXPECT_EQ(uart.FifoControl(), 0x01);  // the write reached it
  // Each function had its recovery time from D3hot before anything else
  // reached it, one after the other.
  for (const PciConfigSpace* f : {static_cast<const PciConfigSpace*>(&outer), static_cast<const PciConfigSpace*>(&inner),
                                  static_cast<const PciConfigSpace*>(&function)}) {
    EXPECT_EQ(f->EarlyAccesses(), 0u);
  }
  EXPECT_GE(board_.Clock().Now(), 3 * PciConfigSpace::kD3hotRecoveryNs);

  // Found again without a write to the BAR, which now holds an address;
  // with everything in D0 only the decode bits are ORed in again, and no
  // time is spent.
  const std::size_t mark = board_.Trace().Mark();
  const uint64_t now = board_.Clock().Now();
  EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);
  const Accesses again = board_.Trace().Since(mark);
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const Access& a) { return a.IsWrite(); }), 3);
  EXPECT_EQ(board_.Clock().Now(), now);

  // The console works through the path.
  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  EXPECT_EQ(uart.Divisor(), 1);
  EXPECT_EQ(uart.LineControl(), 0x03);
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("via pci")), 7), 7u);
  uart.Drain();
  EXPECT_EQ(uart.Line(), "via pci");
  EXPECT_EQ(Uart().Line(), "");  // nothing went to COM1
  EXPECT_TRUE(Assertions().empty());  // every configuration address was in range
}

TEST_P(PciForms, APathAlreadyInD0KeepsWhatItHoldsAndTheUartGetsNoFifoWrite) {
  Build(GetParam());
  function.SetPmRegister(kUartPm, 0);
  outer.SetPmRegister(kBridgePm, 0);
  // Bus mastering is not the search's: the decode bit is ORed in beside it.
  constexpr uint16_t kBusMaster = 0x0004;
  function.SetCommand(kBusMaster);
  outer.Set16(PciBridge::kRegCommand, kBusMaster);
  inner.Set16(PciBridge::kRegCommand, kBusMaster);
  const uint16_t decode = form->mmio ? 0x02 : 0x01;

  EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);

  const Accesses expected = {
      model::MmioWrite(Config(2, 0, 1, 0x14), form->uart_base),
      model::MmioWrite(Config(0, 0x1C, 2, 0x04), decode | kBusMaster, 2),
      model::MmioWrite(Config(1, 3, 0, 0x04), decode | kBusMaster, 2),
      model::MmioWrite(Config(2, 0, 1, 0x04), decode | kBusMaster, 2),
  };
  EXPECT_EQ(Writes(), expected) << board_.Trace().Dump();
  EXPECT_EQ(function.SoftResets(), 0u);
  // Nothing left D3hot: no wait, and the timer is not even read.
  EXPECT_EQ(board_.Clock().Now(), 0u);
  for (const Access& a : board_.Trace().Entries()) {
    EXPECT_FALSE(a.IsMmio() && a.address >= model::LocalApic::kBase &&
                 a.address < model::LocalApic::kBase + model::LocalApic::kSize)
        << model::ToString(a);
  }
}

// Only D3hot has a recovery time to wait: a function found in D1 or D2 is
// brought to D0 and read at once.
TEST_P(PciForms, OnlyAFunctionLeavingD3hotIsGivenItsRecoveryTime) {
  Build(GetParam());
  outer.SetPmRegister(kBridgePm, 0);
  for (uint8_t state : {uint8_t{1}, uint8_t{2}, PciConfigSpace::kD3hot}) {
    SCOPED_TRACE(static_cast<int>(state));
    KeepUartSetUp();
    function.SetPmRegister(kUartPm, state, true);
    const uint64_t before = board_.Clock().Now();
    EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);
    EXPECT_EQ(function.EarlyAccesses(), 0u);
    const uint64_t spent = board_.Clock().Now() - before;
    if (state == PciConfigSpace::kD3hot) {
      EXPECT_GE(spent, PciConfigSpace::kD3hotRecoveryNs);
      // MdePkg's delay polls the timer to at most one read past the time.
      EXPECT_LE(spent, PciConfigSpace::kD3hotRecoveryNs + 2 * model::LocalApic::kCountReadNs);
    } else {
      EXPECT_EQ(spent, 0u);
    }
  }
}

// A BAR larger than its kind's least takes a base on its own alignment.
TEST_P(PciForms, ALargerBarTakesABaseOnItsAlignment) {
  Build(GetParam());
  function.SetBarSize(1, form->mmio ? 0x1000 : 0x100);
  EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);
  EXPECT_EQ(function.Bar(1) & ~0xFu, form->uart_base);
}

TEST_P(PciForms, BarWithAnAddressIsKeptAsItStands) {
  Build(GetParam());
  KeepUartSetUp();
  function.SetBar(1, form->kind, form->inner_limit & ~0xFFFu);  // still in the window
  EXPECT_EQ(SerialGetRegisterBase(), form->inner_limit & ~0xFFFu);
  for (const Access& a : Writes()) EXPECT_NE(a.address, Config(2, 0, 1, 0x14));
}

TEST_P(PciForms, WindowsThatShareTheirParentsEdgesAndABarAtEitherEndAreAccepted) {
  Build(GetParam());
  KeepUartSetUp();
  SetWindow(inner, form->outer_base, form->outer_limit);  // the whole parent window
  for (uint32_t bar : {form->outer_base, form->outer_limit & ~form->granule}) {
    function.SetBar(1, form->kind, bar);
    EXPECT_EQ(SerialGetRegisterBase(), bar);
  }
}

TEST_P(PciForms, TheUartsBarIsFoundInTheFirstSlotAndInTheLast) {
  Build(GetParam());
  for (unsigned at : {0u, PciUart::kBars - 1}) {
    SCOPED_TRACE(at);
    for (unsigned i = 0; i < PciUart::kBars; ++i) function.SetBar(i, i == at ? form->kind : form->other);
    function.SetUartBar(at);
    EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);
    EXPECT_EQ(function.Bar(at) & ~0xFu, form->uart_base);
    EXPECT_TRUE(function.Decoding());
  }
}

TEST_P(PciForms, WriteStopsWhenTheSearchBeforeABurstFindsNoBase) {
  Build(GetParam());
  // The write's own search reads the secondary bus twice; the one before
  // the first burst finds it 0.
  outer.fade_after = 2;
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("abc")), 3), 0u);
  for (const Access& a : board_.Trace().Entries()) {
    EXPECT_FALSE(a.address < 8) << "register of base 0 touched: " << model::ToString(a);
  }
  uart.Drain();
  EXPECT_EQ(uart.Line(), "");
}

// The path goes away after the first burst went out: the write says how
// much of it reached the UART.
TEST_P(PciForms, WriteWhoseBaseIsLostBeforeALaterBurstReturnsTheBytesAlreadySent) {
  Build(GetParam());
  ASSERT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  // Each search reads the secondary bus twice: the write's own and the one
  // before the first burst find it, the one before the second does not.
  outer.fade_after = 4;
  const std::string text = Bytes(20);
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>(text.data())), text.size()), 16u);
  uart.Drain();
  EXPECT_EQ(uart.Line(), text.substr(0, 16));
}

INSTANTIATE_TEST_SUITE_P(Forms, PciForms, ::testing::Values(kIoForm, kMemoryForm),
                         CaseName());

struct RefusalCase {
  const char* name;
  std::function<void(PciPath&)> spoil;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PciRefusal : public PciPath, public ::testing::WithParamInterface<std::tuple<Form, RefusalCase>> {};

TEST_P(PciRefusal, SearchReturnsNoBaseEnablesNoDecodeAndTheConsoleStaysSilent) {
  Build(std::get<0>(GetParam()));
  std::get<1>(GetParam()).spoil(*this);

  EXPECT_EQ(SerialGetRegisterBase(), 0u);
  EXPECT_EQ(function.Command(), 0);
  EXPECT_EQ(outer.Command(), 0);
  EXPECT_EQ(inner.Command(), 0);
  for (const Access& a : Writes()) {
    EXPECT_NE(a.address & 0xFFF, PCI_COMMAND_OFFSET) << "command written: " << model::ToString(a);
  }

  EXPECT_EQ(SerialPortInitialize(), RETURN_DEVICE_ERROR);
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("x")), 1), 0u);
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("x")), 0), 0u);  // the flush
  for (const Access& a : board_.Trace().Entries()) {
    EXPECT_FALSE(a.address >= kCom1 && a.address < kCom1 + model::Uart16550::kSize)
        << "COM1 touched: " << model::ToString(a);
    EXPECT_FALSE(a.address < model::Uart16550::kSize) << "register of base 0 touched: " << model::ToString(a);
    EXPECT_FALSE(a.address >= UartRegister(0) && a.address < UartRegister(model::Uart16550::kSize))
        << "PCI UART touched: " << model::ToString(a);
  }
}

const RefusalCase kRefusals[] = {
    // The next row of the path answers on the bus a skipped check would
    // walk to, so that only the bus-number check refuses.
    {"SecondaryBusZero",
     [](PciPath& p) {
       p.outer.SetBuses(0, 0, 2);
       p.AlsoAt({0, 3, 0}, p.inner);
     }},
    {"SecondaryAboveSubordinate",
     [](PciPath& p) {
       p.inner.SetBuses(1, 3, 2);
       p.AlsoAt({3, 0, 1}, p.function);
     }},
    {"WindowLimitBelowBase", [](PciPath& p) { p.SetWindow(p.inner, p.form->inner_base, p.form->inner_base - 1); }},
    {"WindowBaseOutsideParent",
     [](PciPath& p) { p.SetWindow(p.inner, p.form->outside, p.form->outside + p.form->granule); }},
    {"WindowLimitAboveParent",
     [](PciPath& p) { p.SetWindow(p.inner, p.form->inner_base, p.form->outside + p.form->granule); }},
    // Windows that overlap their parent's at one edge by one granule: only
    // the check of that edge refuses them.
    {"WindowStartsBelowParent",
     [](PciPath& p) { p.SetWindow(p.inner, p.form->outer_base - p.form->granule - 1, p.form->inner_limit); }},
    {"WindowEndsAboveParent",
     [](PciPath& p) { p.SetWindow(p.inner, p.form->inner_base, p.form->outer_limit + p.form->granule + 1); }},
    {"NoBarOfTheForm", [](PciPath& p) {
       for (unsigned i = 0; i < PciUart::kBars; ++i) p.function.SetBar(i, p.form->other);
     }},
    // BARs an earlier stage left, kept through D0.
    {"BarOutsideTheWindow",
     [](PciPath& p) {
       p.KeepUartSetUp();
       p.function.SetBar(1, p.form->kind, p.form->outer_base);
     }},
    {"BarJustBelowTheWindow",
     [](PciPath& p) {
       p.KeepUartSetUp();
       p.function.SetBar(1, p.form->kind, p.form->inner_base - p.form->granule - 1);
     }},
    {"BarJustAboveTheWindow",
     [](PciPath& p) {
       p.KeepUartSetUp();
       p.function.SetBar(1, p.form->kind, p.form->inner_limit + 1);
     }},
    {"BaseSettingOutsideTheWindow", [](PciPath& p) { gHostPcd_PcdSerialRegisterBase = p.form->outside; }},
    // The BAR reads 0 after the address is written to it; everything in D0,
    // so that nothing else stands in the way.
    {"BarDoesNotHoldTheAddress",
     [](PciPath& p) {
       p.outer.SetPmRegister(kBridgePm, 0);
       p.function.SetPmRegister(kUartPm, 0);
       p.function.SetStuckBar(1);
     }},
    // The BAR decodes more than the setting's base is aligned to, so it keeps
    // fewer address bits than were written: the console would reach below
    // the UART's registers.
    {"BarKeepsFewerAddressBitsThanWritten",
     [](PciPath& p) {
       p.outer.SetPmRegister(kBridgePm, 0);
       p.function.SetPmRegister(kUartPm, 0);
       p.function.SetBarSize(1, p.form->mmio ? 0x1000 : 0x100);
       gHostPcd_PcdSerialRegisterBase = p.form->uart_base + (p.form->mmio ? 0x10 : 0x8);
     }},

};

INSTANTIATE_TEST_SUITE_P(Cases, PciRefusal,
                         ::testing::Combine(::testing::Values(kIoForm, kMemoryForm), ::testing::ValuesIn(kRefusals)),
                         [](const ::testing::TestParamInfo<std::tuple<Form, RefusalCase>>& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A setting whose rows reach its end without an end row: the rows after it
// in memory, the rest of this path with its end row, are not the setting's.
// Nothing is read or woken, and the console stays silent.
TEST_P(PciForms, PathWithoutAnEndRowWithinTheSettingIsRefusedBeforeAnythingIsTouched) {
  Build(GetParam());
  for (std::size_t size : {2 * sizeof(SERIAL_PCI_PATH_ENTRY), 2 * sizeof(SERIAL_PCI_PATH_ENTRY) + 2,
                           3 * sizeof(SERIAL_PCI_PATH_ENTRY)}) {
    SCOPED_TRACE(size);
    gHostPcd_PcdSerialPciDevicePath_Size = size;
    const std::size_t mark = board_.Trace().Mark();
    EXPECT_EQ(SerialGetRegisterBase(), 0u);
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("x")), 1), 0u);
    EXPECT_TRUE(board_.Trace().Since(mark).empty()) << model::ToString(board_.Trace().Since(mark));
    EXPECT_EQ(outer.PowerState(), PciConfigSpace::kD3hot);
    EXPECT_EQ(function.PowerState(), PciConfigSpace::kD3hot);
  }
  // The whole setting, end row included, is found.
  gHostPcd_PcdSerialPciDevicePath_Size = path.size() * sizeof(SERIAL_PCI_PATH_ENTRY);
  EXPECT_EQ(SerialGetRegisterBase(), form->uart_base);
}

using PciIoWindows = PciPath;

TEST_F(PciIoWindows, ThirtyTwoBitIoWindowCountsItsUpperHalf) {
  Build(kIoForm);
  outer.SetIoWindow32(0x2000, 0x3FFF);  // upper halves 0: same window
  EXPECT_EQ(SerialGetRegisterBase(), 0x3000u);

  outer.SetIoWindow32(0x12000, 0x13FFF);  // above 64 KiB: outside the top window
  EXPECT_EQ(SerialGetRegisterBase(), 0u);
}

TEST_F(PciIoWindows, UartOnBusZeroNeedsNoBridge) {
  Build(kIoForm);
  board_.AttachPciFunction({0, 0x19, 0}, function);
  function.SetPmRegister(kUartPm, 0);
  UsePath({{0x19, 0, 0}});
  gHostPcd_PcdSerialRegisterBase = 0xE000;  // any 16-bit I/O address
  EXPECT_EQ(SerialGetRegisterBase(), 0xE000u);
  EXPECT_EQ(Writes(), (Accesses{model::MmioWrite(Config(0, 0x19, 0, 0x14), 0xE000),
                                model::MmioWrite(Config(0, 0x19, 0, 0x04), 0x0001, 2)}));
}

}  // namespace
}  // namespace orlix::test
