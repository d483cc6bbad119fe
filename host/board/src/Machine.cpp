/*
 * Runs x86-64 UEFI code on a Unicorn CPU against the board model. The constructor maps guest
 * memory, adds the hooks and builds UEFI tables whose service pointers lead to trap addresses;
 * Load copies an image in, and Start or Call runs guest code until it returns to a sentinel
 * address. Port, MMIO and RDMSR accesses are answered by the board, while reaching a trap address
 * enters Dispatch, which carries out the service on the host and leaves its status in RAX. Hooks
 * report trouble through Fail, and Call turns the first such fault into its result.
 */
#include "orlix/board/Machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PeCoffLoad.h"
#include "UefiLayout.h"

namespace orlix::board {

// The loader takes no image larger than the range images are placed in.
static_assert(ORLIX_PE_MAX_IMAGE_SIZE == guest::kImageSize, "the loader's limit is the image range");

namespace {

using model::status::kInvalidParameter;
using model::status::kSuccess;
using model::status::kUnsupported;

// Offsets inside the tables range.
constexpr uint64_t kSystemTable = guest::kTablesBase + 0x000;
// Each table must end before the next one's offset: boot services have 0x400 bytes here, runtime
// services 0x200.
constexpr uint64_t kBootServicesTable = guest::kTablesBase + 0x200;
constexpr uint64_t kRuntimeServicesTable = guest::kTablesBase + 0x600;
constexpr uint64_t kTextOut = guest::kTablesBase + 0x800;
constexpr uint64_t kTextOutMode = guest::kTablesBase + 0x900;
constexpr uint64_t kFirmwareVendor = guest::kTablesBase + 0xA00;
// Trap offsets of the three service groups.
constexpr uint64_t kBootTraps = 0x000;
// A trap's number is its group's offset plus the slot index, so a group has room for 0x100 slots.
// Dispatch tells the groups apart by these bounds.
constexpr uint64_t kRuntimeTraps = 0x100;
constexpr uint64_t kTextOutTraps = 0x200;

constexpr uint8_t kRet = 0xC3;
constexpr uint8_t kRdmsr[] = {0x0F, 0x32};
constexpr std::size_t kRdmsrSize = sizeof kRdmsr;
constexpr uint8_t kHlt = 0xF4;
constexpr uint32_t kBreakpointVector = 3;
constexpr char16_t kVendor[] = u"Orlix board";

// The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies the
// polynomial without a branch. Empty data gives 0.
uint32_t Crc32(const uint8_t* data, std::size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

// In StatusNames.cpp, over the package's table.
const char* PackageStatusName(uint64_t status);

// A status without a name in the package's table prints as 16 hex digits: an unnamed 0x1234 gives
// 0x0000000000001234.
std::string StatusName(uint64_t status) {
  if (const char* name = PackageStatusName(status)) return name;
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(status));
  return text;
}

// Unicorn calls these with C linkage; nothing may throw across it.
struct MachineHooks {
  static uint32_t In(uc_engine*, uint32_t port, int size, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      const uint32_t value = m->board_.IoRead(static_cast<uint16_t>(port), static_cast<unsigned>(size));
      // The listener runs after the board has handled the access, so it sees the model as the
      // access left it.
      if (m->port_listener_) m->port_listener_(static_cast<uint16_t>(port));
      return value;
    } catch (...) {
      m->Fail("exception in port read");
      // The stopped instruction still needs a value.
      return 0xFFFFFFFF;
    }
  }

  static void Out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      m->board_.IoWrite(static_cast<uint16_t>(port), static_cast<unsigned>(size), value);
      if (m->port_listener_) m->port_listener_(static_cast<uint16_t>(port));
    } catch (...) {
      m->Fail("exception in port write");
    }
  }

  static uint64_t MmioRead(uc_engine*, uint64_t offset, unsigned size, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      // Unicorn passes the offset from the start of the mapped region, while the board works with
      // full addresses, so the base is added back.
      return m->board_.MmioRead(guest::kDeviceBase + offset, size);
    } catch (...) {
      m->Fail("exception in MMIO read");
      return ~uint64_t{0};
    }
  }

  static void MmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      m->board_.MmioWrite(guest::kDeviceBase + offset, size, value);
    } catch (...) {
      m->Fail("exception in MMIO write");
    }
  }

  static void Interrupt(uc_engine* uc, uint32_t vector, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      uint64_t rip = 0;
      uc_reg_read(uc, UC_X86_REG_RIP, &rip);
      if (vector == kBreakpointVector) {
        // The handler returns: execution goes on after the INT3.
        m->breakpoints_.push_back({rip, m->board_.Trace().Mark()});
        // The record carries a trace mark, so accesses before the breakpoint can be told from
        // those after it. Listeners run while the guest is paused at this point.
        for (const auto& listener : m->breakpoint_listeners_) listener(m->breakpoints_.back());
        return;
      }
      // Other vectors are not delivered to a guest handler: they end the call, with the vector
      // number in the fault text.
      char text[96];
      std::snprintf(text, sizeof text, "CPU exception %u near RIP 0x%llx", vector,
                    static_cast<unsigned long long>(rip));
      m->Fail(text);
    } catch (...) {
      m->Fail("exception in interrupt hook");
    }
  }

  static void Trap(uc_engine*, uint64_t address, uint32_t, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      // The hook runs before the RET at this address, so the status is in RAX by the time the
      // guest returns. Address kTrapBase + 0x102 is trap 0x102, slot 2 of the runtime group.
      m->Dispatch(address - guest::kTrapBase);
    } catch (...) {
      m->Fail("exception in a service");
    }
  }

  static bool Invalid(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    const char* what = "access";
    switch (type) {
      case UC_MEM_READ_UNMAPPED: what = "read of unmapped memory"; break;
      case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped memory"; break;
      case UC_MEM_FETCH_UNMAPPED: what = "fetch from unmapped memory"; break;
      case UC_MEM_WRITE_PROT: what = "write to protected memory"; break;
      case UC_MEM_FETCH_PROT: what = "fetch from protected memory"; break;
      default: break;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s at 0x%llx (%d bytes)", what,
                  static_cast<unsigned long long>(address), size);
    m->Fail(text);
    // False tells Unicorn that the access was not repaired, which ends the run with an error. Call
    // reports the text stored by Fail in preference to that error.
    return false;
  }

  static void Instruction(uc_engine* uc, uint64_t, uint32_t, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    uint64_t rsp = 0;
    uc_reg_read(uc, UC_X86_REG_RSP, &rsp);
    ++m->cost_.instructions;
    // RSP is sampled before each instruction, so a SUB RSP that reserves stack without writing to
    // it is seen at the next one. Writes below RSP are caught by StackWrite.
    m->Reach(rsp);
  }

  // RDMSR at an address of an image: the board answers it in place of the
  // CPU, and execution goes on after the instruction.
  static void Rdmsr(uc_engine* uc, uint64_t address, uint32_t, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    uint64_t rcx = 0;
    uc_reg_read(uc, UC_X86_REG_RCX, &rcx);
    const uint64_t value = m->board_.ReadMsr(static_cast<uint32_t>(rcx));
    // RDMSR returns its value in EDX:EAX: 0x0000000100000002 gives RAX 2 and RDX 1, with the upper
    // halves cleared. Moving RIP past the two opcode bytes keeps the CPU from executing the
    // instruction itself.
    uint64_t low = value & 0xFFFFFFFF, high = value >> 32, next = address + kRdmsrSize;
    uc_reg_write(uc, UC_X86_REG_RAX, &low);
    uc_reg_write(uc, UC_X86_REG_RDX, &high);
    uc_reg_write(uc, UC_X86_REG_RIP, &next);
  }

  static void StackWrite(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) noexcept {
    static_cast<Machine*>(user)->Reach(address);
  }

  static void Watch(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) noexcept {
    auto* m = static_cast<Machine*>(user);
    try {
      // The value arrives as a signed 64-bit number, so it is cut to the access size: a one-byte
      // write seen as -1 is kept as 0xFF. The trace mark and the number of service calls so far
      // place the write among both.
      m->watched_writes_.push_back({address, static_cast<unsigned>(size),
                                    static_cast<uint64_t>(value) & model::WidthMask(static_cast<unsigned>(size)),
                                    m->board_.Trace().Mark(), m->service_calls_.size()});
    } catch (...) {
      m->Fail("exception in write watch");
    }
  }
};

Machine::Machine(model::Board& board) : board_(board) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_64, &uc) != UC_ERR_OK) {
    error_ = "Unicorn could not open an x86-64 CPU";
    return;
  }
  // Stored before the later steps can fail, so the destructor closes the engine after an early
  // return too.
  uc_ = uc;

  struct Range {
    uint64_t base, size;
    uint32_t prot;
  };
  // The guest may not write to the trap range, so a stray store there ends the run through
  // Invalid. The host can still fill it, because uc_mem_write ignores page protection.
  const Range ram[] = {
      {guest::kTablesBase, guest::kTablesSize, UC_PROT_READ | UC_PROT_WRITE},
      {guest::kTrapBase, guest::kTrapSize + 0x1000, UC_PROT_READ | UC_PROT_EXEC},
      {guest::kScratchBase, guest::kScratchSize, UC_PROT_READ | UC_PROT_WRITE},
      {guest::kStackBase, guest::kStackSize, UC_PROT_READ | UC_PROT_WRITE},
      {guest::kPoolBase, guest::kPoolSize, UC_PROT_ALL},
      {guest::kImageBase, guest::kImageSize, UC_PROT_ALL},
  };
  for (const Range& r : ram) {
    if (uc_mem_map(uc, r.base, r.size, r.prot) != UC_ERR_OK) {
      error_ = "Unicorn could not map guest RAM";
      return;
    }
  }
  if (uc_mmio_map(uc, guest::kDeviceBase, guest::kDeviceEnd - guest::kDeviceBase, &MachineHooks::MmioRead, this,
                  &MachineHooks::MmioWrite, this) != UC_ERR_OK) {
    error_ = "Unicorn could not map device space";
    return;
  }

  // A begin of 1 with an end of 0 is Unicorn's way to say all addresses; the trap hook alone has a
  // real range. The handle is overwritten each time because the hooks stay until the engine is
  // closed.
  uc_hook hook;
  bool ok = uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&MachineHooks::In), this, 1, 0,
                        UC_X86_INS_IN) == UC_ERR_OK;
  ok = ok && uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&MachineHooks::Out), this, 1, 0,
                         UC_X86_INS_OUT) == UC_ERR_OK;
  ok = ok && uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&MachineHooks::Interrupt), this, 1,
                         0) == UC_ERR_OK;
  ok = ok && uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineHooks::Trap), this,
                         guest::kTrapBase, guest::kTrapBase + guest::kTrapSize - 1) == UC_ERR_OK;
  ok = ok && uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&MachineHooks::Invalid), this,
                         1, 0) == UC_ERR_OK;
  if (!ok) {
    error_ = "Unicorn refused a hook";
    return;
  }

  // The model allocates from this guest range, so the addresses it hands out can be used by guest
  // code as they are. The tables come last because they need the memory mapped above.
  board_.Boot().SetArena(guest::kPoolBase, guest::kPoolSize);
  BuildTables();
}

Machine::~Machine() {
  if (uc_ != nullptr) uc_close(uc_);
}

void Machine::Fail(const std::string& why) {
  // The first reason is kept, so that follow-on failures do not hide the cause. Stopping is a
  // request to Unicorn: the hook that called this still runs to its end.
  if (fault_.empty()) fault_ = why;
  uc_emu_stop(uc_);
}

void Machine::BuildTables() {
  const orlix_uefi_layout& l = orlix_uefi;
  // One name for each trap address. An entry left empty is a trap without a service, which
  // Dispatch records as "(no service)".
  trap_names_.assign(guest::kTrapSize, std::string());

  // Once the trap hook has served a call, the CPU executes this RET and goes back to the guest
  // caller.
  std::vector<uint8_t> traps(guest::kTrapSize, kRet);
  WriteMemory(guest::kTrapBase, traps.data(), traps.size());
  // A call ends when it returns to the first byte here. Code that enters the page elsewhere halts,
  // and Call then sees a RIP other than the sentinel.
  std::vector<uint8_t> halt(0x1000, kHlt);
  WriteMemory(guest::kSentinel, halt.data(), halt.size());

  // A table is its header (signature, revision, size, CRC) and then slots,
  // each pointing at its own trap.
  auto table = [&](uint64_t signature, uint32_t size, const orlix_slot* slots, uint32_t count,
                   uint64_t trap_group) {
    // Starts as zeros, so slots not in the list stay null and the CRC field is 0, as seal needs
    // it.
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), &signature, 8);
    std::memcpy(bytes.data() + l.header_revision, &l.system_table_revision, 4);
    std::memcpy(bytes.data() + l.header_header_size, &size, 4);
    for (uint32_t i = 0; i < count; ++i) {
      // Slot index 3 of the runtime group points at kTrapBase + 0x103 and has its name in
      // trap_names_[0x103].
      const uint64_t trap = guest::kTrapBase + trap_group + i;
      std::memcpy(bytes.data() + slots[i].offset, &trap, 8);
      trap_names_[trap_group + i] = slots[i].name;
    }
    return bytes;
  };
  // UEFI defines the CRC over the table with the CRC field itself zero, so a table is sealed once,
  // after its last field is set. The field lies at 16, after the 8-byte signature and the 4-byte
  // revision and size.
  auto seal = [&](std::vector<uint8_t>& bytes, uint64_t at) {
    const uint32_t crc = Crc32(bytes.data(), bytes.size());
    std::memcpy(bytes.data() + 16, &crc, 4);
    WriteMemory(at, bytes.data(), bytes.size());
  };

  auto bs = table(l.boot_services_signature, l.boot_services_size, l.boot_services,
                  l.boot_service_count, kBootTraps);
  seal(bs, kBootServicesTable);
  auto rt = table(l.runtime_services_signature, l.runtime_services_size,
                  l.runtime_services, l.runtime_service_count, kRuntimeTraps);
  seal(rt, kRuntimeServicesTable);

  // This protocol has no table header, hence no signature or CRC. The "ConOut." prefix is what
  // TextOutService matches on, and it keeps these names apart from the boot services in the call
  // record.
  std::vector<uint8_t> text_out(l.text_out_size, 0);
  for (uint32_t i = 0; i < l.text_out_count; ++i) {
    const uint64_t trap = guest::kTrapBase + kTextOutTraps + i;
    std::memcpy(text_out.data() + l.text_out[i].offset, &trap, 8);
    trap_names_[kTextOutTraps + i] = std::string("ConOut.") + l.text_out[i].name;
  }
  const uint64_t mode = kTextOutMode;
  std::memcpy(text_out.data() + l.text_out_mode, &mode, 8);
  WriteMemory(kTextOut, text_out.data(), text_out.size());
  std::vector<uint8_t> mode_bytes(l.text_mode_size, 0);
  // A single mode, number 0, in step with QueryMode and SetMode, which accept no other.
  const int32_t max_mode = 1, attribute = 0x07;
  std::memcpy(mode_bytes.data() + l.text_mode_max_mode, &max_mode, 4);
  std::memcpy(mode_bytes.data() + l.text_mode_attribute, &attribute, 4);
  WriteMemory(kTextOutMode, mode_bytes.data(), mode_bytes.size());
  WriteMemory(kFirmwareVendor, kVendor, sizeof kVendor);

  std::vector<uint8_t> st(l.system_table_size, 0);
  std::memcpy(st.data(), &l.system_table_signature, 8);
  std::memcpy(st.data() + l.header_revision, &l.system_table_revision, 4);
  std::memcpy(st.data() + l.header_header_size, &l.system_table_size, 4);
  auto put = [&](uint32_t offset, uint64_t value) { std::memcpy(st.data() + offset, &value, 8); };
  put(l.st_firmware_vendor, kFirmwareVendor);
  std::memcpy(st.data() + l.st_firmware_revision, &l.system_table_revision, 4);
  put(l.st_console_out_handle, guest::kConsoleOutHandle);
  put(l.st_con_out, kTextOut);
  // Standard error shares the handle and the protocol of console output, so text sent to either
  // ends up in text_output_.
  put(l.st_standard_error_handle, guest::kConsoleOutHandle);
  put(l.st_std_err, kTextOut);
  put(l.st_runtime_services, kRuntimeServicesTable);
  put(l.st_boot_services, kBootServicesTable);
  seal(st, kSystemTable);
}

uint64_t Machine::BootServicesTable() const { return kBootServicesTable; }

uint64_t Machine::BootService(const std::string& name) {
  for (uint32_t i = 0; i < orlix_uefi.boot_service_count; ++i) {
    // Reads the pointer from the guest's table instead of computing the trap address, so a pointer
    // that guest code has replaced is the one returned. An unknown name gives 0.
    if (name == orlix_uefi.boot_services[i].name) return Read64(kBootServicesTable + orlix_uefi.boot_services[i].offset);
  }
  return 0;
}

bool Machine::ReadMemory(uint64_t address, void* out, std::size_t size) {
  return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool Machine::WriteMemory(uint64_t address, const void* data, std::size_t size) {
  // Host writes do not run the guest memory hooks, so they add nothing to watched_writes_ or to
  // the stack cost.
  if (uc_mem_write(uc_, address, data, size) != UC_ERR_OK) return false;
  // Code translated from the old bytes must not outlive them.
  if (size != 0) uc_ctl_remove_cache(uc_, address, address + size);
  return true;
}

uint64_t Machine::Read64(uint64_t address) {
  // Unreadable memory yields 0, the same as a stored zero; a caller that must tell them apart uses
  // ReadMemory.
  uint64_t value = 0;
  ReadMemory(address, &value, sizeof value);
  return value;
}

uint8_t Machine::Read8(uint64_t address) {
  uint8_t value = 0;
  ReadMemory(address, &value, 1);
  return value;
}

void Machine::Write64(uint64_t address, uint64_t value) { WriteMemory(address, &value, sizeof value); }

uint64_t Machine::Scratch(std::size_t size, std::size_t align) {
  // Rounds up to a multiple of align, which must not be 0: with align 16, 0x1001 becomes 0x1010.
  const uint64_t at = (scratch_next_ + align - 1) / align * align;
  // When the range is full the result is 0 and scratch_next_ stays put, so a smaller request may
  // still fit.
  if (at + size > guest::kScratchBase + guest::kScratchSize) return 0;
  scratch_next_ = at + size;
  return at;
}

std::size_t Machine::CountServiceCalls(const std::string& name) const {
  return static_cast<std::size_t>(std::count_if(service_calls_.begin(), service_calls_.end(),
                                                [&](const ServiceCall& c) { return c.name == name; }));
}

void Machine::WatchWrites(uint64_t address, unsigned size) {
  uc_hook hook;
  // Unicorn's end address is inclusive, hence size - 1; size must be at least 1. The watch stays
  // for the life of the engine, and several can be set.
  if (uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&MachineHooks::Watch), this, address,
                  address + size - 1) != UC_ERR_OK) {
    error_ = "Unicorn refused a write watch";
  }
}

void Machine::CountCost() {
  // A second pair of hooks would count each instruction twice.
  if (counting_cost_) return;
  // Instructions inside the image range only; writes anywhere on the stack.
  uc_hook hook;
  const bool ok =
      uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineHooks::Instruction), this,
                  guest::kImageBase, guest::kImageBase + guest::kImageSize - 1) == UC_ERR_OK &&
      uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&MachineHooks::StackWrite), this,
                  guest::kStackBase, guest::kStackBase + guest::kStackSize - 1) == UC_ERR_OK;
  if (!ok) {
    error_ = "Unicorn refused a cost hook";
    return;
  }
  counting_cost_ = true;
}

void Machine::Reach(uint64_t address) {
  // Depth is the distance below RSP at function entry: a touch at entry_rsp_ - 0x48 counts as 0x48
  // bytes if nothing went deeper. While cost is not being counted entry_rsp_ is 0, no address is
  // below it, and nothing is recorded.
  if (address < entry_rsp_ && entry_rsp_ - address > cost_.deepest_stack) cost_.deepest_stack = entry_rsp_ - address;
}

bool Machine::Load(const std::vector<uint8_t>& file, LoadedImage& image, std::string& error) {
  orlix_pe_image pe{};
  char message[160] = "";
  // The loader is given the guest address the image will occupy. On success pe.memory belongs to
  // this method, which frees it on each path that follows.
  if (orlix_pe_load(file.data(), file.size(), next_image_, &pe, message, sizeof message) != 0) {
    error = message;
    return false;
  }
  if (next_image_ + pe.size > guest::kImageBase + guest::kImageSize) {
    std::free(pe.memory);
    error = "no room left for the image in guest memory";
    return false;
  }
  const bool copied = WriteMemory(next_image_, pe.memory, pe.size);
  std::free(pe.memory);
  if (!copied) {
    error = "could not copy the image into guest memory";
    return false;
  }
  // Comes after the copy because it searches the bytes in guest memory.
  if (!AnswerMsrReads(next_image_, pe.size)) {
    error = "Unicorn refused a hook for RDMSR";
    return false;
  }
  image.base = next_image_;
  image.size = pe.size;
  image.entry = next_image_ + pe.entry_rva;
  image.subsystem = pe.subsystem;
  image.handle = next_image_handle_;
  next_image_handle_ += 0x10;
  // The next image starts at the following 64 KiB boundary: an end of 0x12345 gives 0x20000, and
  // an end already on a boundary is kept. The position moves only when a load succeeds.
  next_image_ = (next_image_ + pe.size + 0xFFFF) & ~uint64_t{0xFFFF};
  return true;
}

bool Machine::AnswerMsrReads(uint64_t base, uint64_t size) {
  // The CPU here knows none of the platform's MSRs (its APIC base reads 0):
  // wherever the code holds RDMSR's bytes, a hook answers the instruction,
  // should one start there, from the board.
  std::vector<uint8_t> code(size);
  if (!ReadMemory(base, code.data(), code.size())) return false;
  // Every offset is tried because instruction boundaries are unknown here. The bound keeps the
  // two-byte compare inside the buffer, also for an image shorter than two bytes. The search is
  // made once, on the bytes as loaded.
  for (uint64_t i = 0; i + kRdmsrSize <= size; ++i) {
    if (std::memcmp(code.data() + i, kRdmsr, kRdmsrSize) != 0) continue;
    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineHooks::Rdmsr), this, base + i,
                    base + i) != UC_ERR_OK) {
      return false;
    }
  }
  return true;
}

bool Machine::GiveShellParameters(LoadedImage& image, const std::vector<std::u16string>& argv,
                                  std::string& error) {
  const orlix_uefi_layout& l = orlix_uefi;
  model::BootServices& boot = board_.Boot();
  // Strings, then the pointer array, then the protocol, all in one block of
  // boot-services pool as a shell would allocate them.
  uint64_t size = 0;
  for (const auto& arg : argv) size += (arg.size() + 1) * 2;
  // Keeps the pointers that follow 8-byte aligned. For "a.efi" and "-r" the strings take 12 + 6 =
  // 18 bytes, rounded to 24; the array of two pointers starts at 24 and the protocol at 40.
  size = (size + 7) & ~uint64_t{7};
  const uint64_t array_at = size;
  size += 8 * argv.size();
  const uint64_t protocol_at = size;
  size += l.shell_parameters_size;
  uint64_t block = 0;
  if (model::status::IsError(boot.AllocatePool(model::kEfiBootServicesData, size, &block))) {
    error = "no pool for the shell parameters";
    return false;
  }
  uint64_t at = block;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    WriteMemory(at, argv[i].c_str(), (argv[i].size() + 1) * 2);
    // The array holds guest addresses, since guest code will follow them.
    Write64(block + array_at + 8 * i, at);
    at += (argv[i].size() + 1) * 2;
  }
  std::vector<uint8_t> protocol(l.shell_parameters_size, 0);
  const uint64_t argv_pointer = block + array_at, argc = argv.size();
  std::memcpy(protocol.data() + l.sp_argv, &argv_pointer, 8);
  std::memcpy(protocol.data() + l.sp_argc, &argc, 8);
  WriteMemory(block + protocol_at, protocol.data(), protocol.size());

  model::Guid guid;
  std::memcpy(guid.data(), l.shell_parameters_guid, guid.size());
  // A zero handle asks for a new one, which comes back in this variable.
  uint64_t handle = 0;
  const uint64_t status = boot.InstallProtocolInterface(&handle, guid, model::kEfiNativeInterface, block + protocol_at);
  if (model::status::IsError(status)) {
    error = "the shell parameters were not installed: " + StatusName(status);
    return false;
  }
  // Start passes this handle to the entry point as its ImageHandle, where an application looks up
  // its shell parameters.
  image.handle = handle;
  return true;
}

// A UEFI entry point takes the image handle in RCX and the system table in RDX.
CallResult Machine::Start(const LoadedImage& image) { return Call(image.entry, {image.handle, SystemTable()}); }

CallResult Machine::Call(uint64_t function, const std::vector<uint64_t>& args) {
  CallResult result;
  if (!Ready()) {
    result.fault = error_.empty() ? "machine not ready" : error_;
    return result;
  }
  // At entry RSP points at the return address and is 8 mod 16; the callee
  // may spill its four register arguments into the 32 bytes above it.
  const uint64_t rsp = guest::kStackBase + guest::kStackSize - 0x1000 - 8;
  Write64(rsp, guest::kSentinel);
  // The fifth argument lies above the 8-byte return address and the 32-byte spill area, at rsp +
  // 0x28, and the sixth at rsp + 0x30. Dispatch reads service arguments from the same places.
  for (std::size_t i = 4; i < args.size(); ++i) Write64(rsp + 0x28 + 8 * (i - 4), args[i]);
  const int regs[] = {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9};
  for (std::size_t i = 0; i < 4; ++i) {
    // Unused argument registers are cleared, so a call does not see what the previous one left in
    // them.
    uint64_t value = i < args.size() ? args[i] : 0;
    uc_reg_write(uc_, regs[i], &value);
  }
  uint64_t value = rsp;
  uc_reg_write(uc_, UC_X86_REG_RSP, &value);
  value = 0;
  uc_reg_write(uc_, UC_X86_REG_RBP, &value);
  value = 0x2;  // reserved bit; interrupts off, direction up
  uc_reg_write(uc_, UC_X86_REG_RFLAGS, &value);

  // Cost and fault belong to one call, so both are reset before the CPU runs; an earlier failure
  // does not mark this call as failed.
  cost_ = CallCost{};
  entry_rsp_ = counting_cost_ ? rsp : 0;
  fault_.clear();
  // Ends when RIP reaches the sentinel, that is, when the function returns. The time limit is in
  // microseconds, and the final 0 sets no limit on the instruction count.
  const uc_err err = uc_emu_start(uc_, function, guest::kSentinel, kCallTimeoutMicros, 0);
  uint64_t rip = 0;
  uc_reg_read(uc_, UC_X86_REG_RIP, &rip);
  uc_reg_read(uc_, UC_X86_REG_RAX, &result.rax);
  // The hooks' own text comes first because it names the cause, and because uc_emu_stop by itself
  // leaves err at UC_ERR_OK. A HLT or the time limit ends without an error too, so RIP is what
  // tells them from a return. RAX is filled in either way but is the function's result only when
  // completed is true.
  if (!fault_.empty()) {
    result.fault = fault_;
  } else if (err != UC_ERR_OK) {
    result.fault = std::string("CPU stopped: ") + uc_strerror(err);
  } else if (rip != guest::kSentinel) {
    char text[96];
    std::snprintf(text, sizeof text, "CPU stopped at RIP 0x%llx (halt or time limit)",
                  static_cast<unsigned long long>(rip));
    result.fault = text;
  } else {
    result.completed = true;
  }
  return result;
}

bool Machine::ReadGuid(uint64_t address, model::Guid& guid) {
  // A null pointer is refused without trying the read.
  return address != 0 && ReadMemory(address, guid.data(), guid.size());
}

void Machine::Dispatch(uint64_t trap) {
  const std::string name = trap < trap_names_.size() ? trap_names_[trap] : std::string();
  uint64_t a[6] = {};
  const int regs[] = {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9};
  for (int i = 0; i < 4; ++i) uc_reg_read(uc_, regs[i], &a[i]);
  uint64_t rsp = 0;
  uc_reg_read(uc_, UC_X86_REG_RSP, &rsp);
  // RSP still points at the return address that the guest's CALL pushed. Both stack slots are read
  // whatever the service takes, so for one with fewer arguments they hold unrelated stack
  // contents.
  a[4] = Read64(rsp + 0x28);
  a[5] = Read64(rsp + 0x30);

  // The trace mark is taken before the service runs, so it separates the accesses made before the
  // call from later ones. The last field is the return address, which shows where the call came
  // from.
  ServiceCall call{name.empty() ? "(no service)" : name, {a[0], a[1], a[2], a[3], a[4], a[5]}, kUnsupported,
                   false, board_.Trace().Mark(), Read64(rsp)};
  bool provided = false;
  uint64_t status = kUnsupported;
  // Traps in the runtime group match neither branch: they are recorded as not provided and return
  // kUnsupported.
  if (trap >= kTextOutTraps) {
    status = TextOutService(name, a, provided);
  } else if (trap < kRuntimeTraps) {
    status = HandleBootService(name, a, provided);
  }
  call.status = status;
  call.provided = provided;
  service_calls_.push_back(call);
  // The RET at the trap address leaves RAX alone, so the guest receives this as the service's
  // return value.
  uc_reg_write(uc_, UC_X86_REG_RAX, &status);
}

uint64_t Machine::HandleBootService(const std::string& name, const uint64_t* a, bool& provided) {
  model::BootServices& boot = board_.Boot();
  // Only the fall-through at the end clears this, so a known service that rejects its arguments
  // still counts as provided.
  provided = true;
  if (name == "AllocatePool") {
    if (a[2] == 0) return kInvalidParameter;
    uint64_t address = 0;
    const uint64_t status = boot.AllocatePool(static_cast<uint32_t>(a[0]), a[1], &address);
    // The guest's pointer is written on success only; after an error its variable keeps the old
    // value.
    if (!model::status::IsError(status)) Write64(a[2], address);
    return status;
  }
  if (name == "FreePool") return boot.FreePool(a[0]);
  if (name == "InstallProtocolInterface") {
    model::Guid guid;
    if (a[0] == 0 || !ReadGuid(a[1], guid)) return kInvalidParameter;
    // The handle is passed in and out: the guest's current value goes to the model, and the
    // resulting one is written back on success.
    uint64_t handle = Read64(a[0]);
    const uint64_t status = boot.InstallProtocolInterface(&handle, guid, static_cast<uint32_t>(a[2]), a[3]);
    if (!model::status::IsError(status)) Write64(a[0], handle);
    return status;
  }
  if (name == "LocateProtocol") {
    model::Guid guid;
    if (!ReadGuid(a[0], guid) || a[2] == 0) return kInvalidParameter;
    uint64_t interface = 0;
    const uint64_t status = boot.LocateProtocol(guid, a[1], &interface);
    // Written on failure too. The variable starts at 0, so the guest finds null there unless the
    // model set it.
    Write64(a[2], interface);
    return status;
  }
  if (name == "HandleProtocol" || name == "OpenProtocol") {
    model::Guid guid;
    // The sixth argument holds the open attributes. A test-only open asks just whether the
    // protocol is there, so its interface pointer may be null and is not written.
    const bool test_only = name == "OpenProtocol" && a[5] == orlix_uefi.open_protocol_test_protocol;
    if (!ReadGuid(a[1], guid) || (a[2] == 0 && !test_only)) return kInvalidParameter;
    uint64_t interface = 0;
    const uint64_t status = boot.HandleProtocol(a[0], guid, &interface);
    if (a[2] != 0 && !test_only) Write64(a[2], model::status::IsError(status) ? 0 : interface);
    return status;
  }
  if (name == "CreateEvent") {
    // Events are handed out and kept, never signalled: nothing here raises
    // the TPL, runs timers or ends boot services.
    constexpr uint64_t kNotifyWait = 0x100, kNotifySignal = 0x200;
    // The fifth argument receives the event. An event type with a notify flag needs a notify
    // function, the third argument.
    if (a[4] == 0 || ((a[0] & (kNotifyWait | kNotifySignal)) != 0 && a[2] == 0)) return kInvalidParameter;
    // The value is derived from the index the event is about to get, so it is written before the
    // push: the third event is kEventBase + 0x20.
    Write64(a[4], guest::kEventBase + 0x10 * events_.size());
    events_.push_back(a[0]);
    return kSuccess;
  }
  if (name == "CloseEvent") {
    const uint64_t index = (a[0] - guest::kEventBase) / 0x10;
    // The subtraction above wraps for a value below the base, so that case is tested here as well.
    // The entry is kept after closing, and later events therefore get values of their own.
    if (a[0] < guest::kEventBase || index >= events_.size()) return kInvalidParameter;
    return kSuccess;
  }
  provided = false;
  return kUnsupported;
}

uint64_t Machine::TextOutService(const std::string& name, const uint64_t* a, bool& provided) {
  provided = true;
  if (name == "ConOut.OutputString") {
    std::u16string text;
    // Reads one UTF-16 unit at a time up to the terminating zero. A null pointer gives an empty
    // text, and unreadable memory ends the text at what was read so far.
    for (uint64_t at = a[1]; at != 0; at += 2) {
      char16_t c = 0;
      if (!ReadMemory(at, &c, 2) || c == 0) break;
      text.push_back(c);
    }
    text_output_ += text;
    if (text_listener_) text_listener_(text);
    return kSuccess;
  }
  if (name == "ConOut.QueryMode") {
    // Mode 0 is the one mode, 80 columns by 25 rows.
    if (a[1] != 0) return kUnsupported;
    Write64(a[2], 80);
    Write64(a[3], 25);
    return kSuccess;
  }
  if (name == "ConOut.SetMode") return a[1] == 0 ? kSuccess : kUnsupported;
  if (!name.empty()) return kSuccess;  // reset, attributes, cursor: nothing to show
  // Reached for a trap in this group that has no name, since named ones have returned by now.
  provided = false;
  return kUnsupported;
}

}  // namespace orlix::board
