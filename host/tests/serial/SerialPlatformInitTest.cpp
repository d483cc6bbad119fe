// LPC decode, the Super I/O adjust rows, the probe of both serial ports and
// the port table.
#include "SerialFixture.h"

namespace orlix::test {
namespace {

using model::SuperIo;
using Writes = std::vector<SuperIo::Write>;

constexpr uint16_t kIndex = R_SIO_CONFIG_INDEX;
constexpr uint16_t kData = R_SIO_CONFIG_DATA;

Accesses DecodeSequence() {
  return {PortWrite(0xCF8, 0x8000F880, 4), PortWrite(0xCFC, 0x040B1010, 4)};
}

// One adjust row as read-modify-write, the value read being `was`.
Accesses AdjustRow(uint8_t reg, uint8_t was, uint8_t and_mask, uint8_t or_mask) {
  return {PortWrite(kIndex, reg), PortRead(kData, was), PortWrite(kData, (was & and_mask) | or_mask)};
}

Accesses ProbeSequence(uint8_t active2, uint8_t active3) {
  return {PortWrite(kIndex, 0x07), PortWrite(kData, 0x02), PortWrite(kIndex, 0x30), PortRead(kData, active2),
          PortWrite(kIndex, 0x07), PortWrite(kData, 0x03), PortWrite(kIndex, 0x30), PortRead(kData, active3)};
}

Accesses PortTableSequence() {
  const uint8_t rows[][2] = {{0x07, 0x02}, {0x60, 0x03}, {0x61, 0xF8}, {0x70, 0x04}, {0x30, 0x01},
                             {0x07, 0x03}, {0x60, 0x02}, {0x61, 0xF8}, {0x70, 0x03}, {0x30, 0x01}};
  Accesses a;
  for (const auto& r : rows) {
    a.push_back(PortWrite(kIndex, r[0]));
    a.push_back(PortWrite(kData, r[1]));
  }
  return a;
}

using PlatformInit = SerialFixture;

TEST_F(PlatformInit, InactivePortsGetDecodeAdjustRowsProbeAndThePortTableInOrder) {
  // Earlier contents of the adjusted registers, so that the masks show.
  Sio().SetRegister(0x11, 0xF0, 0xA7);
  Sio().SetRegister(0x11, 0x30, 0x80);
  Sio().SetRegister(0x11, 0x60, 0x5A);

  EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);

  const Accesses expected = Concat({DecodeSequence(),
                                    AdjustRow(0x07, 0x00, 0x00, 0x11),
                                    AdjustRow(0x60, 0x5A, 0x00, 0x0C),
                                    AdjustRow(0x61, 0x00, 0x00, 0xB0),
                                    AdjustRow(0xF0, 0xA7, 0xF9, 0x00),
                                    AdjustRow(0x30, 0x80, 0xFE, 0x01),
                                    ProbeSequence(0x00, 0x00),
                                    PortTableSequence()});
  EXPECT_EQ(Trace().Entries(), expected) << Trace().Dump();

  EXPECT_EQ(board_.Lpc().IoDecodeRanges(), 0x1010);
  EXPECT_EQ(board_.Lpc().IoEnables(), 0x040B);
  EXPECT_EQ(board_.ConfigPorts().AddressRegister(), 0x8000F880u);  // not restored

  EXPECT_EQ(Sio().Register(0x11, 0x60), 0x0C);
  EXPECT_EQ(Sio().Register(0x11, 0x61), 0xB0);
  EXPECT_EQ(Sio().Register(0x11, 0xF0), 0xA1);
  EXPECT_EQ(Sio().Register(0x11, 0x30), 0x81);
  for (uint8_t ldn : {0x02, 0x03}) EXPECT_EQ(Sio().Activate(ldn), 0x01);
  EXPECT_EQ((uint16_t(Sio().Register(2, 0x60)) << 8) | Sio().Register(2, 0x61), 0x3F8);
  EXPECT_EQ(Sio().Register(2, 0x70), 4);
  EXPECT_EQ((uint16_t(Sio().Register(3, 0x60)) << 8) | Sio().Register(3, 0x61), 0x2F8);
  EXPECT_EQ(Sio().Register(3, 0x70), 3);
  EXPECT_EQ(Sio().SelectedDevice(), 0x03);  // left selected
}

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
  Sio().SetActivate(2, c.active2);
  Sio().SetActivate(3, c.active3);

  // Twice: the decode and the adjust rows come on every call, before the
  // probe, whatever the probe finds.
  for (int call = 0; call < 2; ++call) {
    const uint8_t a2 = Sio().Activate(2);
    const uint8_t a3 = Sio().Activate(3);
    const std::size_t mark = Trace().Mark();
    EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);
    const Accesses got = Trace().Since(mark);
    ASSERT_GE(got.size(), 25u);
    EXPECT_EQ(Accesses(got.begin(), got.begin() + 2), DecodeSequence());
    EXPECT_EQ(Accesses(got.begin() + 17, got.begin() + 25), ProbeSequence(a2, a3));
    const bool table = (a2 != 1 && a3 != 1);
    EXPECT_EQ(got.size(), table ? 45u : 25u) << model::ToString(got);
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
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformInit, ComAActiveMeansNoPortTableWriteAtAllEvenWithComBInactive) {
  Sio().SetActivate(2, 0x01);
  EXPECT_EQ(SerialPlatformInitialize(), RETURN_SUCCESS);
  // Data-port writes: five adjust rows and the two probe selections only.
  const Writes expected = {{0x00, 0x07, 0x11}, {0x11, 0x60, 0x0C}, {0x11, 0x61, 0xB0}, {0x11, 0xF0, 0x00},
                           {0x11, 0x30, 0x01}, {0x11, 0x07, 0x02}, {0x02, 0x07, 0x03}};
  EXPECT_EQ(Sio().Writes(), expected);
  EXPECT_EQ(Sio().Activate(3), 0x00);
}

}  // namespace
}  // namespace orlix::test
