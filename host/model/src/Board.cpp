#include "orlix/model/Board.h"

// The checksum types are the package's own, so that a new type is a row
// here and a case below.
extern "C" {
#include <OrlixCmosLayout.h>
}

namespace orlix::model {

namespace {

struct GuardedRegion {
  uint8_t first;
  uint8_t last;
  uint8_t checksum;  // high byte here, low byte next
  CMOS_CHECKSUM_TYPE type;
};

// The regions the CMOS layout guards, so that the default image is one a
// board would hold after a clean boot.
constexpr GuardedRegion kBank0Regions[] = {{0x10, 0x2D, 0x2E, CmosChecksumSum},
                                           {0x40, 0x5A, 0x6D, CmosChecksumTwosComplement}};
constexpr GuardedRegion kBank1Regions[] = {{0x40, 0x5D, 0x5E, CmosChecksumSum}};

uint16_t Stored(CMOS_CHECKSUM_TYPE type, uint16_t sum) {
  switch (type) {
    case CmosChecksumSum:
      return sum;
    case CmosChecksumTwosComplement:
      return static_cast<uint16_t>(0x10000 - sum);
  }
  return sum;
}

template <std::size_t N>
void StoreChecksums(std::array<uint8_t, CmosBank::kSize>& bytes, const GuardedRegion (&regions)[N]) {
  for (const GuardedRegion& r : regions) {
    uint16_t sum = 0;
    for (unsigned i = r.first; i <= r.last; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    sum = Stored(r.type, sum);
    bytes[r.checksum] = static_cast<uint8_t>(sum >> 8);
    bytes[r.checksum + 1] = static_cast<uint8_t>(sum);
  }
}

}  // namespace

std::array<uint8_t, CmosBank::kSize> Board::DefaultCmos(unsigned bank) {
  std::array<uint8_t, CmosBank::kSize> bytes{};
  if ((bank & 1) == 0) {
    // Clock (BCD, 24-hour): 12:45:30, Tuesday 22 December 2026; status A-D.
    const uint8_t clock[] = {0x30, 0x00, 0x45, 0x00, 0x12, 0x00, 0x03, 0x22, 0x12, 0x26,
                             0x26, 0x02, 0x00, 0x80};
    for (std::size_t i = 0; i < sizeof clock; ++i) bytes[i] = clock[i];
    // Set-up bytes, a fixed pattern so that every sum is non-trivial.
    for (unsigned i = 0x10; i <= 0x2D; ++i) bytes[i] = static_cast<uint8_t>(0x11 * (i - 0x0F) + 3);
    bytes[0x32] = 0x20;  // century
    for (unsigned i = 0x40; i <= 0x5A; ++i) bytes[i] = static_cast<uint8_t>(0x35 + 7 * (i - 0x40));
    bytes[0x6F] = 0x00;  // console at 115200
    StoreChecksums(bytes, kBank0Regions);
  } else {
    for (unsigned i = 0x40; i <= 0x5D; ++i) bytes[i] = static_cast<uint8_t>(0xA0 ^ (3 * i));
    StoreChecksums(bytes, kBank1Regions);
  }
  return bytes;
}

void Board::ResetCmos() {
  for (unsigned bank = 0; bank < 2; ++bank) {
    const auto bytes = DefaultCmos(bank);
    for (std::size_t i = 0; i < bytes.size(); ++i) rtc_.Bank(bank).Poke(static_cast<uint8_t>(i), bytes[i]);
  }
}

Board::Board() {
  ports_.SetDecoder(&port_decode_);
  memory_.SetDecoder(&memory_decode_);
  ports_.Attach(model::Rtc::kBase, model::Rtc::kSize, rtc_);
  ports_.Attach(LegacyConfigPorts::kBase, LegacyConfigPorts::kSize, config_ports_);
  memory_.Attach(ecam_base_, EcamWindow::kSize, ecam_);
  pci_.Attach(LpcBridge::kAddress, lpc_);

  lpc_.SetAcpiBase(kDefaultAcpiBase);
  lpc_.SetGpioBase(kDefaultGpioBase);
  lpc_.SetRcbaListener([this](uint32_t value) { MapRcrb(value); });
  lpc_.SetRcba(kDefaultRcba);
  rcrb_.SetGcs(kDefaultGcs);

  rtc_.SetIndex70(kDefaultIndex70);
  rtc_.SetIndex72(kDefaultIndex72);
  ResetCmos();
}

void Board::SetEcamBase(uint64_t base) {
  memory_.Detach(ecam_);
  ecam_base_ = base;
  memory_.Attach(ecam_base_, EcamWindow::kSize, ecam_);
}

Claim<PortDevice, uint16_t> Board::PortDecode::Decode(uint16_t port) const {
  // A port the LPC bridge decodes goes to LPC only, answered or not.
  if (board_.lpc_.Forwards(port)) return board_.lpc_.DecodeIo(port);
  return board_.pci_.DecodeIo(port);
}

std::string Board::PortDecode::DescribeUndecoded(uint16_t port, bool write) const {
  return board_.lpc_.DescribeUndecoded(port, write);
}

void Board::MapRcrb(uint32_t lpc_value) {
  memory_.Detach(rcrb_);
  rcrb_base_ = lpc_value & ~uint32_t{1};
  if (rcrb_base_ != 0) memory_.Attach(rcrb_base_, RootComplexBlock::kSize, rcrb_);
}

}  // namespace orlix::model
