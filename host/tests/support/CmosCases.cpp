/*
 * Builds the calls and the expected regions that tests of the CMOS driver run through. Small
 * builders fill in a CmosCall, starting from a read and changing what differs, and the two tables
 * are made from them or turned into calls by WriteCall. Each table is a function-local static,
 * built on first use and handed out by reference, so callers may keep that reference.
 */
#include "CmosCases.h"

namespace orlix::test {

namespace {

// Indexes in CmosRegions(), in the layout's row order.
constexpr std::size_t kBank0Sum = 0;
constexpr std::size_t kBank0TwosComplement = 1;
constexpr std::size_t kBank1Sum = 2;

// The value is preset to 0xA5, so a read that should leave the caller's byte alone can be told
// from one that stores something.
CmosCall Read(uint32_t mode, uint64_t key, uint8_t offset) {
  CmosCall call;
  call.mode = mode;
  call.key = key;
  call.offset = offset;
  call.value = 0xA5;
  return call;
}

CmosCall Write(uint32_t mode, uint64_t key, uint8_t offset, uint8_t value) {
  CmosCall call = Read(mode, key, offset);
  call.operation = CmosOperation::kWrite;
  call.value = value;
  return call;
}

CmosCall WithNullValue(CmosCall call) {
  call.null_value = true;
  return call;
}

CmosCall WithNullThis(CmosCall call) {
  call.self = CmosThis::kNull;
  return call;
}

}  // namespace

// A checksum's own two bytes do not count as part of its region. Offset 0x2D is the last byte of
// region 0, while 0x2E and 0x2F fall to the bank's last region.
const std::vector<ChecksumWriteCase>& ChecksumWriteCases() {
  static const std::vector<ChecksumWriteCase> cases = {
      {"Bank0InRegion0", 0, 0x20, 0x3C, kBank0Sum},
      {"Bank0Region0First", 0, 0x10, 0xFF, kBank0Sum},
      {"Bank0Region0Last", 0, 0x2D, 0x02, kBank0Sum},
      {"Bank0InRegion1", 0, 0x45, 0x81, kBank0TwosComplement},
      {"Bank0InNoRegion", 0, 0x05, 0x42, kBank0TwosComplement},
      {"Bank0AboveAllRegions", 0, 0x7F, 0x42, kBank0TwosComplement},
      {"Bank0Region0Checksum", 0, 0x2E, 0x42, kBank0TwosComplement},
      {"Bank0Region0ChecksumLow", 0, 0x2F, 0x42, kBank0TwosComplement},
      {"Bank0Region1ChecksumIsOverwritten", 0, 0x6D, 0x42, kBank0TwosComplement},
      {"Bank0Region1ChecksumLowIsOverwritten", 0, 0x6E, 0x42, kBank0TwosComplement},
      {"Bank1ChecksumIsOverwritten", 1, 0x5E, 0x42, kBank1Sum},
      {"Bank1ChecksumLowIsOverwritten", 1, 0x5F, 0x42, kBank1Sum},
      // Bit 7 of the offset selects no byte: the region is that of bits 6:0.
      {"Bank0Bit7InRegion0", 0, 0xA0, 0x3C, kBank0Sum},
      {"Bank0Bit7InRegion1", 0, 0xC5, 0x81, kBank0TwosComplement},
      {"Bank0Bit7AtRegion0Checksum", 0, 0xAE, 0x42, kBank0TwosComplement},
      {"Bank1Bit7InRegion", 1, 0xC5, 0x42, kBank1Sum},
      {"Bank1InNoRegion", 1, 0x10, 0x42, kBank1Sum},
      {"Bank1InRegion", 1, 0x5D, 0x42, kBank1Sum},
  };
  return cases;
}

// Mode 0 takes the key as a bank number; in mode 1 the key is an index port.
CmosCall WriteCall(const ChecksumWriteCase& c) { return Write(0, c.bank, c.offset, c.value); }

// Several keys would pass if they were cut short: bit 32 alone becomes bank 0 in 32 bits, and
// 0x100 becomes bank 0 and 0x170 port 0x70 in 8 bits.
const std::vector<ProtocolCallCase>& ProtocolCallCases() {
  static const std::vector<ProtocolCallCase> cases = {
      {"ReadBank0ByNumber", Read(0, 0, 0x20)},
      {"ReadBank0ByIndexPort", Read(1, 0x70, 0x20)},
      {"ReadBank1ByNumber", Read(0, 1, 0x40)},
      {"ReadBank1ByIndexPort", Read(1, 0x72, 0x40)},
      {"ReadConsoleRateByte", Read(0, 0, 0x6F)},
      {"ReadWithBit7", Read(0, 0, 0x8E)},
      {"WriteBank1ByIndexPort", Write(1, 0x72, 0x41, 0x99)},
      {"ReadMode2", Read(2, 0, 0x20)},
      {"WriteMode2", Write(2, 0, 0x20, 0x77)},
      {"ReadAllOnesBank", Read(0, ~uint64_t{0}, 0x20)},
      {"WriteBank0x100", Write(0, 0x100, 0x20, 0x77)},
      {"ReadBankBit32", Read(0, uint64_t{1} << 32, 0x20)},
      {"WriteBank2", Write(0, 2, 0x20, 0x01)},
      {"ReadDataPortAsIndexPort", Read(1, 0x71, 0x20)},
      {"WriteIndexPort0x170", Write(1, 0x170, 0x20, 0x77)},
      {"ReadNullValue", WithNullValue(Read(0, 0, 0x20))},
      {"WriteNullValue", WithNullValue(Write(0, 0, 0x20, 0x01))},
      {"ReadNullThis", WithNullThis(Read(0, 0, 0x20))},
      {"WriteNullThis", WithNullThis(Write(0, 0, 0x20, 0x01))},
  };
  return cases;
}

}  // namespace orlix::test
