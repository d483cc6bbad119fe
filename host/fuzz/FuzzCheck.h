// What every fuzzer here shares: a check that stops the run with its reason
// (libFuzzer then keeps the input as a crash), and a counter of work done
// that a campaign adds up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s: ", __FILE__,      \
                   __LINE__, #cond);                                           \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fputc('\n', stderr);                                                \
      if (orlix::fuzz::gOnFailure) orlix::fuzz::gOnFailure();                  \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

namespace orlix::fuzz {

// Said before a failed check stops the run (the board's trace, say).
inline void (*gOnFailure)() = nullptr;

// Counts calls into our code (protocol calls, writes, runs) in this
// process. At exit the total is appended as one line to the file that
// ORLIX_FUZZ_COUNT_FILE names, so that a campaign over several processes
// can add them up; without it nothing is written.
class CallCounter {
 public:
  explicit CallCounter(const char* what) : what_(what) {}
  ~CallCounter() {
    const char* path = std::getenv("ORLIX_FUZZ_COUNT_FILE");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s %llu\n", what_, static_cast<unsigned long long>(count_));
      std::fclose(f);
    }
  }
  void Add(uint64_t n = 1) { count_ += n; }
  uint64_t Count() const { return count_; }

 private:
  const char* what_;
  uint64_t count_ = 0;
};

}  // namespace orlix::fuzz
