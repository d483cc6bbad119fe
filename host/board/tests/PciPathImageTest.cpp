// Debug images whose console UART sits behind a PCI bridge (no cell of the
// build matrix has one), of the cell ORLIX_PCI_PATH_CELL names: a path of a bridge and the UART with its end row,
// and the same two rows in a setting of their own size, without one. Both
// boot on a board where the bridge and the UART wait in D3hot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orlix/board/EmulatedBoard.h"
#include "orlix/model/LocalApic.h"
#include "orlix/model/PciBridge.h"
#include "orlix/model/PciUart.h"
#include "orlix/model/Uart16550.h"

namespace orlix::board::test {
namespace {

using model::Access;
using model::PciConfigSpace;

// As the images' settings name them: bridge 0:0x1C.0 with its PM register
// at 0x50, then the UART at 1:0.0 with its PM register at 0x44; the UART's
// I/O BAR gets 0x3000, inside the bridge's I/O window.
constexpr model::PciAddress kBridge{0, 0x1C, 0};
constexpr model::PciAddress kUart{1, 0, 0};
constexpr uint16_t kBridgePm = 0x50;
constexpr uint16_t kUartPm = 0x44;
constexpr uint16_t kUartBase = 0x3000;

// ORLIX_PCI_PATH_CELL (<release>/<TARGET>_<TOOLCHAIN>) names the cell the
// images were built for.
std::vector<uint8_t> Image(const char* build) {
  std::vector<uint8_t> bytes;
  const char* cell = std::getenv("ORLIX_PCI_PATH_CELL");
  const std::string path = std::string(ORLIX_REPO) + "/build/" + build + "/" +
                           (cell != nullptr && *cell != '\0' ? cell : "2022.11/DEBUG_GCC5") + "/OrlixCmosAccessDxe.efi";
  EXPECT_TRUE(ReadFile(path, bytes)) << "no image at " << path;
  return bytes;
}

class PciPathImage : public ::testing::Test {
 protected:
  PciPathImage() {
    model::Board& b = board_.Model();
    b.AttachPciFunction(kBridge, bridge_);
    b.AttachPciFunction(kUart, function_);
    bridge_.SetBuses(0, 1, 1);
    bridge_.SetIoWindow(0x3000, 0x3FFF);
    bridge_.SetPmRegister(kBridgePm, PciConfigSpace::kD3hot);
    function_.SetBar(0, model::PciUart::BarKind::kIo);
    function_.SetPmRegister(kUartPm, PciConfigSpace::kD3hot);
    b.Lpc().SetRcba(0);  // so that each protocol call reports on the console
  }

  bool TouchesPath(const Access& a) {
    const uint64_t ecam = board_.Model().EcamBase();
    if (!a.IsMmio() || a.address < ecam || a.address >= ecam + model::EcamWindow::kSize) return false;
    const uint64_t bus = (a.address - ecam) >> 20, device = ((a.address - ecam) >> 15) & 0x1F;
    return (bus == kBridge.bus && device == kBridge.device) || (bus == kUart.bus && device == kUart.device);
  }

  EmulatedBoard board_;
  model::PciBridge bridge_;
  model::Uart16550 uart_;
  model::PciUart function_{uart_};
};

TEST_F(PciPathImage, EachFunctionLeavingD3hotIsGivenItsRecoveryTimeAndTheReportsReachThePciUart) {
  const EmulatedBoard::Boot boot = board_.LoadAndStart(Image("pci-path"));
  ASSERT_TRUE(boot.loaded) << boot.error;
  ASSERT_TRUE(boot.start.completed) << boot.start.fault;
  EXPECT_EQ(bridge_.PowerState(), PciConfigSpace::kD0);
  EXPECT_EQ(function_.PowerState(), PciConfigSpace::kD0);
  EXPECT_EQ(bridge_.EarlyAccesses(), 0u);
  EXPECT_EQ(function_.EarlyAccesses(), 0u);
  // Both waits, timed on the local APIC's counter, which the image found
  // through its MSR.
  EXPECT_GE(board_.Model().Clock().Now(), 2 * PciConfigSpace::kD3hotRecoveryNs);
  EXPECT_GT(board_.Model().Trace().Count([](const Access& a) {
    return a.IsMmio() && a.address == model::LocalApic::kBase + model::LocalApic::kRegCurrentCount;
  }), 0u);
  EXPECT_EQ(function_.Bar(0), kUartBase | 1u);
  EXPECT_EQ(uart_.LineControl(), 0x03);

  // Found in D0 from now on: no further wait.
  const uint64_t after_start = board_.Model().Clock().Now();
  CmosProtocol protocol(board_, board_.CmosInterface());
  ASSERT_NE(protocol.Interface(), 0u);
  const auto read = protocol.Read(0, 0, 0x20);
  ASSERT_TRUE(read.call.completed) << read.call.fault;
  uart_.Drain();
  EXPECT_NE(uart_.Line().find("PchRcba != 0\r\n"), std::string::npos) << uart_.Line();
  EXPECT_EQ(board_.Uart().Line(), "");  // nothing on COM1
  EXPECT_EQ(board_.Model().Clock().Now(), after_start);
}

TEST_F(PciPathImage, PathWithoutAnEndRowWithinItsSettingIsRefusedAndNothingOnItIsTouched) {
  const EmulatedBoard::Boot boot = board_.LoadAndStart(Image("pci-path-unended"));
  ASSERT_TRUE(boot.loaded) << boot.error;
  ASSERT_TRUE(boot.start.completed) << boot.start.fault;
  CmosProtocol protocol(board_, board_.CmosInterface());
  ASSERT_NE(protocol.Interface(), 0u);
  const auto read = protocol.Read(0, 0, 0x20);
  ASSERT_TRUE(read.call.completed) << read.call.fault;
  EXPECT_EQ(board_.Model().Trace().Count([this](const Access& a) { return TouchesPath(a); }), 0u);
  EXPECT_EQ(bridge_.PowerState(), PciConfigSpace::kD3hot);
  EXPECT_EQ(function_.PowerState(), PciConfigSpace::kD3hot);
  uart_.Drain();
  EXPECT_EQ(uart_.Line(), "");
  EXPECT_EQ(board_.Uart().Line(), "");
}

}  // namespace
}  // namespace orlix::board::test
