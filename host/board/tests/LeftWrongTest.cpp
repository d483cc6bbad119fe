// The built image on boards an earlier stage left wrong: an LPC bridge whose
// registers nothing answers, a console UART left in break or loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ImageFixture.h"
#include "PackageRegisters.h"
#include "orlix/model/Ram.h"
#include "orlix/model/Uart16550.h"

namespace orlix::board::test {
namespace {

namespace st = model::status;
using model::Access;

constexpr uint64_t kAbove4G = 1ull << 32;

// Where LPC register 0xF0 reads all ones: the function hidden from
// configuration space (its decode still set up, as an earlier stage left it,
// so that COM1 answers), or the PCI Express window not where the image's
// setting puts it.
struct UnansweredBoard {
  const char* name;
  void (*hide)(model::Board&);
  void (*show)(model::Board&);
  bool ram_above_4g;
};
void PrintTo(const UnansweredBoard& b, std::ostream* os) { *os << b.name; }

void HideLpc(model::Board& b) {
  b.Lpc().SetIoDecode(0x1010, 0x040B);
  b.Pci().Detach(model::LpcBridge::kAddress);
}
void ShowLpc(model::Board& b) { b.Pci().Attach(model::LpcBridge::kAddress, b.Lpc()); }
void MoveWindow(model::Board& b) { b.SetEcamBase(0xE0000000); }
void PutWindowBack(model::Board& b) { b.SetEcamBase(model::EcamWindow::kDefaultBase); }

class UnansweredLpcTest : public ImageTest, public ::testing::WithParamInterface<UnansweredBoard> {};

TEST_P(UnansweredLpcTest, EachSaveFailsAsForNoRcbaNothingAbove4GiBIsTouchedAndALaterRcbaIsUsed) {
  const UnansweredBoard& b = GetParam();
  model::Ram& ram = model_.Own(std::make_unique<model::Ram>(0x4000));
  if (b.ram_above_4g) {
    ram.Fill(0xFF);
    model_.AttachMmioDevice(kAbove4G, ram.Bytes().size(), ram);
  }
  b.hide(model_);
  const RcbaReports expected = ExpectedRcbaReports(artifacts_);
  CmosProtocol protocol = BootWithIndexesSet();
  const std::size_t breakpoints = board_.Cpu().Breakpoints().size();
  const std::size_t mark = model_.Trace().Mark();

  // A write saves once for itself and once per byte of region 0.
  const auto write = protocol.Write(0, 0, 0x20, 0x5A);
  ASSERT_TRUE(write.call.completed) << write.call.fault;
  EXPECT_EQ(write.status, st::kSuccess);
  std::string reports;
  for (int i = 0; i < 31; ++i) reports += expected.rcba + expected.efi_error;
  EXPECT_EQ(board_.Serial().Bytes(), reports);
  EXPECT_EQ(board_.Cpu().Breakpoints().size() - breakpoints, artifacts_.release ? 0u : 62u);
  EXPECT_EQ(model_.Rtc().Bank(0).Peek(0x20), 0x5A);
  EXPECT_EQ(model_.Rtc().Bank(0).Word(0x2E), model_.Rtc().Bank(0).Sum(0x10, 0x2D));
  // Nothing restored: port 0x70 keeps the last index the write set.
  EXPECT_EQ(model_.Rtc().Index70(), 0x2E);
  EXPECT_EQ(model_.Trace().Count([](const Access& a) { return a.IsMmio() && a.address >= kAbove4G; }), 0u)
      << model::ToString(model_.Trace().Since(mark));
  EXPECT_EQ(ram.Writes(), 0u);
  EXPECT_EQ(model_.Rcrb().GcsWrites(), 0u);

  // The platform programs the RCBA elsewhere, and the bridge answers: the
  // next call saves and restores through it.
  b.show(model_);
  model_.Lpc().SetRcba(0xFEC04001);
  model_.Rtc().SetIndex70(0x8D);
  board_.Serial().Clear();
  const auto read = protocol.Read(0, 0, 0x20);
  EXPECT_EQ(read.status, st::kSuccess);
  EXPECT_EQ(read.value, 0x5A);
  EXPECT_EQ(board_.Serial().Bytes(), "");
  EXPECT_EQ(model_.Rtc().Index70(), 0x8D);
  EXPECT_EQ(model_.Rcrb().GcsWrites(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Boards, UnansweredLpcTest,
                         ::testing::Values(UnansweredBoard{"LpcHidden", HideLpc, ShowLpc, false},
                                           UnansweredBoard{"LpcHiddenRamAbove4GiB", HideLpc, ShowLpc, true},
                                           UnansweredBoard{"WindowElsewhere", MoveWindow, PutWindowBack, false},
                                           UnansweredBoard{"WindowElsewhereRamAbove4GiB", MoveWindow, PutWindowBack,
                                                           true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A UART an earlier stage left at 8N1, our rate and FIFOs on, but with its
// line held in break or its transmitter looped back: a debug image sets it
// up in full, so that its reports reach the line.
struct LeftUart {
  const char* name;
  uint8_t line_control;
  uint8_t modem_control;
};
void PrintTo(const LeftUart& u, std::ostream* os) { *os << u.name; }

class LeftUartTest : public ImageTest, public ::testing::WithParamInterface<LeftUart> {};

TEST_P(LeftUartTest, UartLeftSilencedIsSetUpAndReportsReachTheLine) {
  const LeftUart& u = GetParam();
  board_.Uart().Program(u.line_control, 1);
  board_.Uart().SetModemControl(u.modem_control);
  model_.Lpc().SetRcba(0);
  const RcbaReports expected = ExpectedRcbaReports(artifacts_);
  Boot();
  if (artifacts_.release) {
    // No console: the UART stays as it was left.
    EXPECT_EQ(board_.Uart().LineControl(), u.line_control);
    EXPECT_EQ(board_.Uart().ModemControl(), u.modem_control);
  } else {
    EXPECT_EQ(board_.Uart().LineControl(), 0x03);
    EXPECT_EQ(board_.Uart().ModemControl(), 0x00);
  }
  board_.Serial().Clear();
  Protocol().Read(0, 0, 0x20);
  EXPECT_EQ(board_.Serial().Bytes(), expected.rcba + expected.efi_error);
  EXPECT_EQ(board_.Uart().Silenced(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Uarts, LeftUartTest,
                         ::testing::Values(LeftUart{"Break", 0x43, 0x00}, LeftUart{"Loopback", 0x03, 0x10},
                                           LeftUart{"LoopbackWithOutputsOn", 0x03, 0x1B}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlix::board::test
