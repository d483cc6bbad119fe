// LPC decode, the Super I/O adjust rows, the probe of both serial ports and
// the port table.
#include "SerialFixture.h"

namespace orlix::test {
namespace {

using model::SuperIo;
using Writes = std::vector<SuperIo::Write>;

using PlatformInit = SerialFixture;

// Compares the complete bus trace, so an extra, missing or reordered access fails, then checks the
// state the accesses leave behind. Each adjust row lists a register, the value read from it, an
// AND mask and an OR value.
TEST_F(PlatformInit, InactivePortsGetDecodeAdjustRowsProbeAndThePortTableInOrder) {
  // Earlier contents of the adjusted registers, so that the masks show.
  Sio().SetRegister(V_SIO_LDN_11, R_SIO_DEVICE_F0, 0xA7);
  Sio().SetRegister(V_SIO_LDN_11, R_SIO_ACTIVATE, 0x80);
  Sio().SetRegister(V_SIO_LDN_11, R_SIO_BASE_HIGH, 0x5A);

  EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);

  // The first row selects logical device 0x11, and the four rows after it act on whichever device
  // is selected, so it has to come first.
  const Accesses expected = Concat({DecodeSequence(),
                                    AdjustRow(R_SIO_LOGICAL_DEVICE, 0x00, 0x00, 0x11),
                                    AdjustRow(R_SIO_BASE_HIGH, 0x5A, 0x00, 0x0C),
                                    AdjustRow(R_SIO_BASE_LOW, 0x00, 0x00, 0xB0),
                                    AdjustRow(R_SIO_DEVICE_F0, 0xA7, 0xF9, 0x00),
                                    AdjustRow(R_SIO_ACTIVATE, 0x80, 0xFE, 0x01),
                                    ProbeSequence(0x00, 0x00),
                                    PortTableSequence()});
  EXPECT_EQ(Trace().Entries(), expected) << Trace().Dump();

  EXPECT_EQ(board_.Lpc().IoDecodeRanges(), 0x1010);
  EXPECT_EQ(board_.Lpc().IoEnables(), 0x040B);
  // Configuration address with the enable bit set: 0xF880 is bus 0, device 0x1F, function 0,
  // register 0x80.
  EXPECT_EQ(board_.ConfigPorts().AddressRegister(), 0x8000F880u);  // not restored

  // Each result is (old AND mask) OR value: 0x5A with mask 0x00 keeps nothing and becomes 0x0C,
  // 0xA7 AND 0xF9 gives 0xA1, and 0x80 AND 0xFE OR 0x01 gives 0x81.
  EXPECT_EQ(Sio().Register(V_SIO_LDN_11, R_SIO_BASE_HIGH), 0x0C);
  EXPECT_EQ(Sio().Register(V_SIO_LDN_11, R_SIO_BASE_LOW), 0xB0);
  EXPECT_EQ(Sio().Register(V_SIO_LDN_11, R_SIO_DEVICE_F0), 0xA1);
  EXPECT_EQ(Sio().Register(V_SIO_LDN_11, R_SIO_ACTIVATE), 0x81);
  for (uint8_t ldn : {V_SIO_LDN_COM_A, V_SIO_LDN_COM_B}) EXPECT_EQ(Sio().Activate(ldn), 0x01);
  // Joins the two base registers of one logical device: 0x03 and 0xF8 make 0x3F8.
  auto base = [&](uint8_t ldn) {
    return (uint16_t(Sio().Register(ldn, R_SIO_BASE_HIGH)) << 8) | Sio().Register(ldn, R_SIO_BASE_LOW);
  };
  EXPECT_EQ(base(V_SIO_LDN_COM_A), 0x3F8);
  EXPECT_EQ(Sio().Register(V_SIO_LDN_COM_A, R_SIO_IRQ), 4);
  EXPECT_EQ(base(V_SIO_LDN_COM_B), 0x2F8);
  EXPECT_EQ(Sio().Register(V_SIO_LDN_COM_B, R_SIO_IRQ), 3);
  EXPECT_EQ(Sio().SelectedDevice(), 0x03);  // left selected
}

TEST_F(PlatformInit, FromResetItOpensTheWayToBothUartsAtTheirBases) {
  // At reset nothing answers there: no LPC decode, no logical device active.
  EXPECT_EQ(board_.IoRead(kLsr, 1), 0xFFu);
  EXPECT_EQ(board_.IoRead(V_SIO_COM_B_BASE + R_UART_LSR, 1), 0xFFu);

  EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);

  // 0x60 is the holding and shift register empty bits, so a UART now answers where the open bus
  // read 0xFF.
  EXPECT_EQ(board_.IoRead(kLsr, 1), 0x60u);
  // A different byte goes to each port, so swapped bases would show in the lines below.
  board_.IoWrite(kThr, 1, 'a');
  board_.IoWrite(V_SIO_COM_B_BASE + R_UART_THR, 1, 'b');
  Uart().Drain();
  serial_.com2.Drain();
  EXPECT_EQ(Uart().Line(), "a");
  EXPECT_EQ(serial_.com2.Line(), "b");
}

// active2 is loaded into COM A's activate register and active3 into COM B's; writes_port_table is
// the outcome of the first call only.
struct ProbeCase {
  const char* name;
  uint8_t active2;
  uint8_t active3;
  bool writes_port_table;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class PlatformProbe : public SerialFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(PlatformProbe, OnlyAnActivateRegisterReadingExactlyOneSkipsThePortTable) {
  const ProbeCase& c = GetParam();
  Sio().SetActivate(V_SIO_LDN_COM_A, c.active2);
  Sio().SetActivate(V_SIO_LDN_COM_B, c.active3);

  // Twice: the decode and the adjust rows come on every call, before the
  // probe, whatever the probe finds.
  for (int call = 0; call < 2; ++call) {
    // Read afresh for each call, because the port table changes them: BothInactive starts at 0x00
    // and 0x00, the first call activates both ports, and the second call then skips the table.
    const uint8_t a2 = Sio().Activate(V_SIO_LDN_COM_A);
    const uint8_t a3 = Sio().Activate(V_SIO_LDN_COM_B);
    const std::size_t mark = Trace().Mark();
    EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);
    const Accesses got = Trace().Since(mark);
    const Accesses decode = DecodeSequence();
    const Accesses probe = ProbeSequence(a2, a3);
    // Stops here on a short trace, since the slices below would run past its end.
    ASSERT_GE(got.size(), PlatformLength(false)) << model::ToString(got);
    EXPECT_EQ(Accesses(got.begin(), got.begin() + decode.size()), decode);
    EXPECT_EQ(Accesses(got.begin() + ProbeStart(), got.begin() + ProbeStart() + probe.size()), probe);
    // The whole byte is compared with 1, not just bit 0: 0x03 and 0x81 count as inactive, and one
    // port reading 0x01 is enough to skip the table.
    const bool table = (a2 != 1 && a3 != 1);
    EXPECT_EQ(got.size(), PlatformLength(table)) << model::ToString(got);
    if (call == 0) {
      EXPECT_EQ(table, c.writes_port_table);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Activate, PlatformProbe,
    ::testing::Values(ProbeCase{"BothInactive", 0x00, 0x00, true},
                      ProbeCase{"ComAActive", 0x01, 0x00, false},
                      ProbeCase{"ComBActiveOnly", 0x00, 0x01, false},
                      ProbeCase{"ThreeIsNotActive", 0x03, 0x00, true},
                      ProbeCase{"ThreeAndThree", 0x03, 0x03, true},
                      ProbeCase{"ComAThreeComBOne", 0x03, 0x01, false},
                      ProbeCase{"HighBitIsNotActive", 0x81, 0x00, true}),
    CaseName());

TEST_F(PlatformInit, ComAActiveMeansNoPortTableWriteAtAllEvenWithComBInactive) {
  Sio().SetActivate(V_SIO_LDN_COM_A, 0x01);
  EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);
  // Data-port writes: five adjust rows and the two probe selections only.
  const Writes expected = {{0x00, R_SIO_LOGICAL_DEVICE, 0x11},   {0x11, R_SIO_BASE_HIGH, 0x0C},
                           {0x11, R_SIO_BASE_LOW, 0xB0},        {0x11, R_SIO_DEVICE_F0, 0x00},
                           {0x11, R_SIO_ACTIVATE, 0x01},        {0x11, R_SIO_LOGICAL_DEVICE, 0x02},
                           {0x02, R_SIO_LOGICAL_DEVICE, 0x03}};
  // Each entry holds the device selected before the write, the register and the value, so
  // selecting 0x03 is recorded under device 0x02.
  EXPECT_EQ(Sio().Writes(), expected);
  EXPECT_EQ(Sio().Activate(V_SIO_LDN_COM_B), 0x00);
}

}  // namespace
}  // namespace orlix::test
