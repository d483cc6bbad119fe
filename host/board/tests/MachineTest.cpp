// The board's own plumbing, as later images (applications) will rely on it:
// services it does not offer, ConOut, calls that do not come back, files
// that are not images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UefiLayout.h"
#include "orlix/board/Machine.h"
#include "orlix/model/Board.h"

namespace orlix::board {
namespace {

uint64_t Slot(const orlix_slot* slots, uint32_t count, const char* name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(slots[i].name, name) == 0) return slots[i].offset;
  }
  ADD_FAILURE() << "no slot " << name;
  return 0;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cpu_.Ready()) << cpu_.Error(); }

  uint64_t BootServices() { return cpu_.Read64(cpu_.SystemTable() + orlix_uefi.st_boot_services); }
  uint64_t ConOut() { return cpu_.Read64(cpu_.SystemTable() + orlix_uefi.st_con_out); }

  model::Board model_;
  Machine cpu_{model_};
};

// The board's reports name a status as CmosTool does, from the package's table:
// a bad checksum found by verify included.
TEST(StatusNames, TheBoardNamesStatusesAsCmosToolDoes) {
  EXPECT_EQ(StatusName(model::status::kSuccess), "EFI_SUCCESS");
  EXPECT_EQ(StatusName(model::status::kUnsupported), "EFI_UNSUPPORTED");
  EXPECT_EQ(StatusName(model::status::kError | 27), "EFI_CRC_ERROR");
  EXPECT_EQ(StatusName(model::status::kError | 20), "EFI_ALREADY_STARTED");
  EXPECT_EQ(StatusName(model::status::kError | 99), "0x8000000000000063");
}

TEST_F(MachineTest, ServicesNotOfferedAnswerUnsupportedAndAreLogged) {
  const uint64_t stall = cpu_.BootService("Stall");
  ASSERT_EQ(stall, cpu_.Read64(BootServices() + Slot(orlix_uefi.boot_services, orlix_uefi.boot_service_count, "Stall")));
  const CallResult r = cpu_.Call(stall, {1000});
  ASSERT_TRUE(r.completed) << r.fault;
  EXPECT_EQ(r.rax, model::status::kUnsupported);
  ASSERT_EQ(cpu_.ServiceCalls().size(), 1u);
  EXPECT_EQ(cpu_.ServiceCalls()[0].name, "Stall");
  EXPECT_FALSE(cpu_.ServiceCalls()[0].provided);
  EXPECT_EQ(cpu_.ServiceCalls()[0].args[0], 1000u);
}

// The CPU knows none of the platform's MSRs; RDMSR in loaded code is the
// model's, for the timer library's APIC base above all.
TEST_F(MachineTest, RdmsrInLoadedCodeIsAnsweredByTheModel) {
  const uint64_t code = guest::kImageBase + guest::kImageSize - 0x1000;
  const uint8_t bytes[] = {0xB9, 0x1B, 0x00, 0x00, 0x00,  // mov ecx, IA32_APIC_BASE
                           0x0F, 0x32,                    // rdmsr
                           0x48, 0xC1, 0xE2, 0x20,        // shl rdx, 32
                           0x48, 0x09, 0xD0,              // or rax, rdx
                           0xC3};                         // ret
  ASSERT_TRUE(cpu_.WriteMemory(code, bytes, sizeof bytes));
  ASSERT_TRUE(cpu_.AnswerMsrReads(code, sizeof bytes));
  const CallResult r = cpu_.Call(code, {});
  ASSERT_TRUE(r.completed) << r.fault;
  EXPECT_EQ(r.rax, model_.ReadMsr(model::LocalApic::kMsrApicBase));
  EXPECT_EQ(r.rax & 0xFFFFFF000ull, model::LocalApic::kBase);
}

TEST_F(MachineTest, ConOutCollectsTheTextApplicationsPrint) {
  const uint64_t output =
      cpu_.Read64(ConOut() + Slot(orlix_uefi.text_out, orlix_uefi.text_out_count, "OutputString"));
  const char16_t text[] = u"CMOS 0x6F = 0x00\r\n";
  const uint64_t at = cpu_.Scratch(sizeof text);
  cpu_.WriteMemory(at, text, sizeof text);
  const CallResult r = cpu_.Call(output, {ConOut(), at});
  ASSERT_TRUE(r.completed) << r.fault;
  EXPECT_EQ(r.rax, model::status::kSuccess);
  EXPECT_EQ(cpu_.TextOutput(), u"CMOS 0x6F = 0x00\r\n");
}

TEST_F(MachineTest, CallsThatDoNotComeBackAreFailuresNotCrashes) {
  const CallResult unmapped = cpu_.Call(0x500, {});
  EXPECT_FALSE(unmapped.completed);
  EXPECT_NE(unmapped.fault.find("unmapped"), std::string::npos) << unmapped.fault;

  const CallResult halted = cpu_.Call(guest::kSentinel + 8, {});  // the sentinel page holds hlt
  EXPECT_FALSE(halted.completed);
  EXPECT_FALSE(halted.fault.empty());

  const uint8_t ud2[] = {0x0F, 0x0B};
  const uint64_t code = guest::kPoolBase + guest::kPoolSize - 16;  // executable, like pool
  cpu_.WriteMemory(code, ud2, sizeof ud2);
  const CallResult invalid = cpu_.Call(code, {});
  EXPECT_FALSE(invalid.completed);
  EXPECT_FALSE(invalid.fault.empty());

  // The CPU is still usable afterwards.
  const uint8_t ret[] = {0xC3};
  cpu_.WriteMemory(code, ret, sizeof ret);
  const CallResult after = cpu_.Call(code, {});
  EXPECT_TRUE(after.completed) << after.fault << " / " << invalid.fault;
}

// The cost of a call: instructions inside the image range (a service stub's
// are not), and the deepest stack reached by RSP or by a byte written below
// it. Each snippet's answer is worked out by hand.
TEST_F(MachineTest, CostCountsImageInstructionsAndTheDeepestStack) {
  cpu_.CountCost();
  ASSERT_TRUE(cpu_.Ready()) << cpu_.Error();
  const uint64_t stall = cpu_.BootService("Stall");
  std::vector<uint8_t> code = {
      0x48, 0x83, 0xEC, 0x28,  // sub rsp, 0x28
      0x53,                    // push rbx: RSP 0x30 below entry
      0x88, 0x44, 0x24, 0xC0,  // mov [rsp-0x40], al: a byte 0x70 below entry
      0x5B,                    // pop rbx
      0x48, 0xB8,              // mov rax, stall (eight bytes follow)
  };
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(stall >> (8 * i)));
  code.insert(code.end(), {
                              0xFF, 0xD0,              // call rax: the stub's ret is not counted
                              0x48, 0x83, 0xC4, 0x28,  // add rsp, 0x28
                              0xC3,                    // ret
                          });
  cpu_.WriteMemory(guest::kImageBase, code.data(), code.size());
  CallResult r = cpu_.Call(guest::kImageBase, {});
  ASSERT_TRUE(r.completed) << r.fault;
  EXPECT_EQ(cpu_.CountServiceCalls("Stall"), 1u);
  EXPECT_EQ(cpu_.LastCost().instructions, 8u);
  EXPECT_EQ(cpu_.LastCost().deepest_stack, 0x70u);

  // RSP alone, no byte written there; each call counts afresh.
  const uint8_t deep[] = {
      0x48, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00,  // sub rsp, 0x100
      0x48, 0x81, 0xC4, 0x00, 0x01, 0x00, 0x00,  // add rsp, 0x100
      0xC3,                                      // ret
  };
  cpu_.WriteMemory(guest::kImageBase, deep, sizeof deep);
  r = cpu_.Call(guest::kImageBase, {});
  ASSERT_TRUE(r.completed) << r.fault;
  EXPECT_EQ(cpu_.LastCost().instructions, 3u);
  EXPECT_EQ(cpu_.LastCost().deepest_stack, 0x100u);
}

TEST_F(MachineTest, FilesThatAreNotX64ImagesAreRefused) {
  std::vector<uint8_t> not_pe(512, 0x90);
  std::vector<uint8_t> far_header(512, 0);
  far_header[0] = 'M';
  far_header[1] = 'Z';
  far_header[0x3C] = 0xF0;
  far_header[0x3D] = 0xFF;  // PE header "at" 0xFFF0, past the end
  for (const auto& file : {not_pe, far_header, std::vector<uint8_t>{}}) {
    LoadedImage image;
    std::string error;
    EXPECT_FALSE(cpu_.Load(file, image, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace orlix::board
