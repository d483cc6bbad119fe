// The board's image loader over arbitrary bytes: no crash, no hang, no
// overrun of the file or of the loaded image; what it refuses gets one line
// of reason; what it takes is an x86-64 image whose entry point lies in it.
#include <cstdlib>
#include <cstring>

#include "FuzzCheck.h"
#include "PeCoffLoad.h"

namespace {

constexpr uint64_t kGuestBase = 0x04000000;  // the board's first image slot

orlix::fuzz::CallCounter gLoads("loads");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past its end is
  // caught.
  uint8_t* file = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(file, data, size);

  orlix_pe_image image;
  char error[160];
  std::memset(error, 0x5A, sizeof error);
  gLoads.Add();
  const int result = orlix_pe_load(file, size, kGuestBase, &image, error, sizeof error);
  std::free(file);

  if (result != 0) {
    FUZZ_CHECK(image.memory == nullptr, "refused, yet memory was handed out");
    const void* end = std::memchr(error, '\0', sizeof error);
    FUZZ_CHECK(end != nullptr, "the refusal's text is not terminated");
    const std::size_t length = static_cast<const char*>(end) - error;
    FUZZ_CHECK(length > 0, "refused without a reason");
    for (std::size_t i = 0; i < length; ++i) {
      FUZZ_CHECK(error[i] >= 0x20 && error[i] < 0x7F, "the refusal is not one line of text: '%s'", error);
    }
    return 0;
  }
  FUZZ_CHECK(image.memory != nullptr && image.size > 0, "loaded into nothing");
  FUZZ_CHECK(image.machine == 0x8664, "loaded a machine 0x%x image", image.machine);
  FUZZ_CHECK(image.entry_rva < image.size, "entry 0x%llx outside the image of 0x%llx bytes",
             static_cast<unsigned long long>(image.entry_rva), static_cast<unsigned long long>(image.size));
  // Touch all of it: the memory handed out is as large as it says.
  volatile uint8_t sum = 0;
  for (uint64_t i = 0; i < image.size; i += 64) sum = static_cast<uint8_t>(sum + image.memory[i]);
  sum = static_cast<uint8_t>(sum + image.memory[image.size - 1]);
  std::free(image.memory);
  return 0;
}
