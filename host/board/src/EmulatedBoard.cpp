/*
 * Runs UEFI images on the emulated machine and reaches the CMOS protocol they install.
 * LoadAndStart or StartApplication places an image in guest memory and runs its entry point;
 * CmosInterface then finds the protocol in the model's boot services, and CmosProtocol reads the
 * function pointers out of guest memory and calls them through Call. Both start paths and Call
 * flush the serial console after the guest code has run and before the result goes back.
 */
#include "orlix/board/EmulatedBoard.h"

#include <cstring>
#include <fstream>
#include <iterator>


#include "PackageFacts.h"

namespace orlix::board {

// The protocol's GUID and layout, from its public header.
model::Guid CmosAccessProtocolGuid() {
  model::Guid guid;
  std::memcpy(guid.data(), orlix_package.protocol_guid, guid.size());
  return guid;
}

EmulatedBoard::EmulatedBoard() : serial_(std::make_unique<SerialConsole>(machine_, path_.com1)) {}

EmulatedBoard::~EmulatedBoard() = default;

EmulatedBoard::Boot EmulatedBoard::LoadAndStart(const std::vector<uint8_t>& file) {
  Boot boot;
  boot.loaded = machine_.Load(file, boot.image, boot.error);
  // A failed load leaves boot.start at its default; boot.error holds the loader's reason.
  if (!boot.loaded) return boot;
  boot.start = machine_.Start(boot.image);
  serial_->Flush();
  return boot;
}

EmulatedBoard::Boot EmulatedBoard::StartApplication(const std::vector<uint8_t>& file,
                                                     const std::vector<std::string>& argv) {
  Boot boot;
  boot.loaded = machine_.Load(file, boot.image, boot.error);
  if (!boot.loaded) return boot;
  std::vector<std::u16string> wide;
  // Widens char by char without decoding UTF-8, so arguments are to be ASCII.
  for (const std::string& arg : argv) wide.emplace_back(arg.begin(), arg.end());
  // Has to come between load and start: it replaces the image handle that Start passes to the
  // entry point.
  boot.loaded = machine_.GiveShellParameters(boot.image, wide, boot.error);
  if (!boot.loaded) return boot;
  boot.start = machine_.Start(boot.image);
  serial_->Flush();
  return boot;
}

CallResult EmulatedBoard::Call(uint64_t function, const std::vector<uint64_t>& args) {
  CallResult result = machine_.Call(function, args);
  serial_->Flush();
  return result;
}

uint64_t EmulatedBoard::CmosInterface() {
  for (const auto& p : model_.Boot().Protocols()) {
    // The first entry with this GUID wins; a return of 0 means none is installed.
    if (p.guid == CmosAccessProtocolGuid()) return p.interface;
  }
  return 0;
}

uint64_t CmosProtocol::Revision() { return board_.Cpu().Read64(interface_ + orlix_package.protocol_revision_offset); }
uint64_t CmosProtocol::ReadFunction() { return board_.Cpu().Read64(interface_ + orlix_package.protocol_read_offset); }
uint64_t CmosProtocol::WriteFunction() { return board_.Cpu().Read64(interface_ + orlix_package.protocol_write_offset); }

CmosProtocol::Result CmosProtocol::Invoke(uint64_t function, uint64_t self, uint32_t mode, uint64_t key,
                                          uint8_t offset, uint8_t value, bool null_value) {
  Machine& cpu = board_.Cpu();
  cpu.ResetScratch();
  const uint64_t buffer = cpu.Scratch(1);
  // One guest byte serves both directions. After a call that stores nothing, result.value is still
  // the byte placed here.
  cpu.WriteMemory(buffer, &value, 1);
  Result result;
  // The first four arguments travel in registers and the buffer pointer on the stack.
  result.call = board_.Call(function, {self, mode, key, offset, null_value ? 0 : buffer});
  result.status = result.call.rax;
  result.value = cpu.Read8(buffer);
  return result;
}

CmosProtocol::Result CmosProtocol::Read(uint32_t mode, uint64_t key, uint8_t offset) {
  return Invoke(ReadFunction(), interface_, mode, key, offset, kUntouched, false);
}

CmosProtocol::Result CmosProtocol::Write(uint32_t mode, uint64_t key, uint8_t offset, uint8_t value) {
  return Invoke(WriteFunction(), interface_, mode, key, offset, value, false);
}

CmosProtocol::Result CmosProtocol::ReadWith(uint64_t self, uint32_t mode, uint64_t key, uint8_t offset,
                                            bool null_value) {
  return Invoke(ReadFunction(), self, mode, key, offset, kUntouched, null_value);
}

CmosProtocol::Result CmosProtocol::WriteWith(uint64_t self, uint32_t mode, uint64_t key, uint8_t offset,
                                             uint8_t value, bool null_value) {
  return Invoke(WriteFunction(), self, mode, key, offset, value, null_value);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Replaces the old contents; an empty file gives an empty vector and still true.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace orlix::board
