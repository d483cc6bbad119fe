// The host session: which board the shims act on, the pool's host memory,
// and the records of assertions and debug messages.
#include "orlix/host/Host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ShimInternal.h"

// GCC says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORLIX_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLIX_HOST_ASAN 1
#endif
#endif

#if defined(ORLIX_HOST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace orlix::host {

namespace {

// Keeps live Hosts as a chain: gCurrent is the newest, and each Host remembers the one it
// displaced in previous_. Shims reach the board and the records through Current(), which aborts
// when the chain is empty. Hosts must be destroyed in reverse order of creation, or gCurrent could
// be left pointing at a destroyed one.
Host* gCurrent = nullptr;

constexpr uint8_t kPoolFill = 0xAF;  // not zero: pool memory is not cleared
constexpr uint64_t kPoolGuard = 16;  // unallocated bytes after each block
static_assert(Host::kPoolSize % 16 == 0, "aligned_alloc takes a whole number of alignments");

// A function-local static is built on first use, so a reset can be registered from another file's
// static initialiser, whatever the initialisation order.
std::vector<void (*)()>& PcdResets() {
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

std::string Assertion::FileName() const {
  // Accepts both separators, so "a/b\c.c" gives "c.c".
  std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

Host::Host(model::Board& board) : board_(board) {
  pool_ = static_cast<uint8_t*>(std::aligned_alloc(16, kPoolSize));
  // The fill has to come before the poisoning, since AddressSanitizer would report a write to
  // poisoned memory.
  std::memset(pool_, kPoolFill, kPoolSize);
#if defined(ORLIX_HOST_ASAN)
  ASAN_POISON_MEMORY_REGION(pool_, kPoolSize);
#endif
  board_.Boot().SetArena(reinterpret_cast<uint64_t>(pool_), kPoolSize, kPoolGuard);
  // Settings are global, so a test must change them after creating its Host; a nested Host also
  // resets those of the outer one.
  ResetPcds();
  previous_ = gCurrent;
  gCurrent = this;
  detail::InstallTables(kImageHandle);
}

Host::~Host() {
  detail::RemoveTables();
  gCurrent = previous_;
  // RemoveTables has just nulled the globals, so an outer Host needs them installed again.
  if (gCurrent) detail::InstallTables(kImageHandle);
#if defined(ORLIX_HOST_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(pool_, kPoolSize);
#endif
  std::free(pool_);
}

Host& Host::Current() {
  if (gCurrent == nullptr) {
    std::fprintf(stderr, "orlix host: firmware code ran with no Host attached\n");
    std::abort();
  }
  return *gCurrent;
}

void Host::SetAssertionsEnabled(bool enabled) {
  if (enabled) {
    gHostPcd_PcdDebugPropertyMask |= 0x01;
  } else {
    // The cast narrows the mask to 0xFE, which clears bit 0 alone: 0x2F becomes 0x2E.
    gHostPcd_PcdDebugPropertyMask &= static_cast<unsigned char>(~0x01u);
  }
}

void* Host::ImageHandle() const { return detail::ImageHandle(); }
void* Host::SystemTable() const { return detail::SystemTable(); }

void Host::RecordAssertion(const char* file, uint64_t line, const char* text) {
  assertions_.push_back({file ? file : "(NULL) Filename", line, text ? text : "(NULL) Description"});
}

void Host::RecordMessage(uint64_t level, const char* format, bool printed) {
  messages_.push_back({level, format ? format : "", printed});
}

void ResetPcds() {
  for (void (*reset)() : PcdResets()) reset();
}

void RegisterPcdReset(void (*reset)()) {
  PcdResets().push_back(reset);
  // Applied at once so that the settings hold their defaults even before the first Host exists.
  reset();
}

namespace detail {

void UnpoisonPool(uint64_t address, uint64_t size) {
#if defined(ORLIX_HOST_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(address), size);
#else
  (void)address;
  (void)size;
#endif
}

}  // namespace detail

}  // namespace orlix::host
