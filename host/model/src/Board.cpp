#include "orlix/model/Board.h"

// The checksum rows, their arithmetic and byte order are the package's own,
// so that a new row or type is one there.
extern "C" {
#include <OrlixCmosLayout.h>
#include <Library/OrlixCmosLayoutLib.h>
}

namespace orlix::model {

namespace {

constexpr CMOS_CHECKSUM_ENTRY kChecksumRows[] = {ORLIX_CMOS_CHECKSUM_ROWS};

// The bank's checksums as the layout stores them, so that the default image
// is one a board would hold after a clean boot. Offsets wrap at the bank's
// size, as the index register's byte select does.
void StoreChecksums(std::array<uint8_t, CmosBank::kSize>& bytes, unsigned bank) {
  for (const CMOS_CHECKSUM_ENTRY& row : kChecksumRows) {
    if (static_cast<unsigned>(row.Bank) != bank) continue;
    uint16_t sum = 0;
    for (unsigned i = row.StartOffset; i <= row.EndOffset; ++i) {
      sum = static_cast<uint16_t>(sum + bytes[i % CmosBank::kSize]);
    }
    uint16_t checksum = sum;
    CmosLayoutChecksum(row.Type, sum, &checksum);
    for (unsigned i = 0; i < 2; ++i) {
      bytes[(row.ChecksumOffset + i) % CmosBank::kSize] = CmosLayoutChecksumByte(checksum, i);
    }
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
  } else {
    for (unsigned i = 0x40; i <= 0x5D; ++i) bytes[i] = static_cast<uint8_t>(0xA0 ^ (3 * i));
  }
  StoreChecksums(bytes, bank & 1);
  return bytes;
}

void Board::ResetCmos() {
  for (unsigned bank = 0; bank < 2; ++bank) {
    const auto bytes = DefaultCmos(bank);
    for (std::size_t i = 0; i < bytes.size(); ++i) rtc_.Bank(bank).Poke(static_cast<uint8_t>(i), bytes[i]);
  }
}

Board::Board() {
  pci_.UseClock(&clock_);
  ports_.SetDecoder(&port_decode_);
  memory_.SetDecoder(&memory_decode_);
  ports_.Attach(model::Rtc::kBase, model::Rtc::kSize, rtc_);
  ports_.Attach(LegacyConfigPorts::kBase, LegacyConfigPorts::kSize, config_ports_);
  memory_.Attach(ecam_base_, EcamWindow::kSize, ecam_);
  memory_.Attach(LocalApic::kBase, LocalApic::kSize, apic_);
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
