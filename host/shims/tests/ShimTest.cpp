// MdePkg's libraries reach the model through the host shims as the image
// reaches the hardware: PCI configuration is MMIO in the ECAM window,
// read-modify-writes are a read then a write, misuse is asserted and the
// access still made, pool memory is not cleared.
#include <gtest/gtest.h>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"

extern "C" {
#include <Uefi.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PciExpressLib.h>
#include <Library/PciLib.h>
#include <Register/PchRtcRegs.h>
}

namespace orlix::test {
namespace {

using Accesses = std::vector<model::Access>;

class Shims : public ::testing::Test {
 protected:
  Shims() : host_(board_) {}
  model::Board board_;
  host::Host host_;
};

constexpr UINTN kLpc =
    PCI_LIB_ADDRESS(PCI_BUS_NUMBER_PCH_LPC, PCI_DEVICE_NUMBER_PCH_LPC, PCI_FUNCTION_NUMBER_PCH_LPC, 0);
constexpr uint64_t kLpcMmio = model::EcamWindow::kDefaultBase + kLpc;

TEST_F(Shims, PciLibGoesThroughTheEcamWindowAtTheConfiguredBase) {
  board_.Lpc().Set16(0x04, 0x0007);
  EXPECT_EQ(PciRead16(kLpc + 0x00), 0x8086);
  EXPECT_EQ(PciOr16(kLpc + 0x04, 0x0100), 0x0107);
  EXPECT_EQ(PciAnd16(kLpc + 0x04, 0xFFFE), 0x0106);
  PciWrite32(kLpc + R_PCH_LPC_IO_DEC, 0x040B1010);
  EXPECT_EQ(PciRead8(kLpc + R_PCH_LPC_IO_EN), 0x0B);
  EXPECT_EQ(board_.Trace().Entries(),
            (Accesses{model::MmioRead(kLpcMmio + 0x00, 0x8086, 2), model::MmioRead(kLpcMmio + 0x04, 0x0007, 2),
                      model::MmioWrite(kLpcMmio + 0x04, 0x0107, 2), model::MmioRead(kLpcMmio + 0x04, 0x0107, 2),
                      model::MmioWrite(kLpcMmio + 0x04, 0x0106, 2),
                      model::MmioWrite(kLpcMmio + R_PCH_LPC_IO_DEC, 0x040B1010),
                      model::MmioRead(kLpcMmio + R_PCH_LPC_IO_EN, 0x0B, 1)}));

  board_.SetEcamBase(0xE0000000);
  gHostPcd_PcdPciExpressBaseAddress = 0xE0000000;
  EXPECT_EQ(PciExpressRead32(kLpc + R_PCH_LPC_RCBA), model::Board::kDefaultRcba);
  EXPECT_EQ(board_.Trace().Entries().back().address, 0xE0000000 + kLpc + R_PCH_LPC_RCBA);
  EXPECT_TRUE(host_.Assertions().empty());
}

TEST_F(Shims, AddressesOutsideTheWindowAreAssertedOrReadAsAllOnes) {
  EXPECT_EQ(PciExpressRead32(UINTN{1} << 28), 0xFFFFFFFFu);
  ASSERT_EQ(host_.Assertions().size(), 1u);
  EXPECT_EQ(host_.Assertions()[0].FileName(), "PciExpressLib.c");
  gHostPcd_PcdPciExpressBaseSize = 0x100000;  // bus 0 only
  EXPECT_EQ(PciExpressRead32(PCI_EXPRESS_LIB_ADDRESS(1, 0, 0, 0)), 0xFFFFFFFFu);
  EXPECT_TRUE(board_.Trace().Empty());
}

TEST_F(Shims, MisalignedAccessesAreAsserted) {
  MmioRead32(0xFED1C002);
  MmioWrite16(0xFED1C001, 0);
  IoRead32(0x3FA);
  IoWrite16(0x3F9, 0);
  EXPECT_EQ(host_.Assertions().size(), 4u);
  EXPECT_EQ(board_.Trace().Size(), 4u);  // still made, as the firmware would
}

TEST_F(Shims, PoolComesFromTheBoardsBootServicesUncleared) {
  auto* p = static_cast<UINT8*>(AllocatePool(24));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xAF);  // the host pool's fill, not zero
  EXPECT_EQ(board_.Boot().Allocations().at(0).memory_type, model::kEfiBootServicesData);
  board_.Boot().FailNextAllocations(1);
  EXPECT_EQ(AllocatePool(24), nullptr);
}

}  // namespace
}  // namespace orlix::test
