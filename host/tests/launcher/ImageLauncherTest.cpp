// The Secure Boot session's boot application on the host: it loads each
// image of its launch list and starts only what the firmware let it load.
// The firmware is a stand-in here: boot services that answer LoadImage as a
// test says (a refusal under Secure Boot still hands back an image handle),
// a runtime table, the launch list as the file the application reads, and
// a console that keeps what it is sent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Library/FileHandleLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleTextOut.h>

EFI_STATUS EFIAPI ImageLauncherMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// What the application links that the host has no instance of: the
// runtime table, the GUIDs of its AutoGen, and the file and device path
// functions it reads its list with.
EFI_RUNTIME_SERVICES* gRT;
EFI_GUID gEfiGlobalVariableGuid = EFI_GLOBAL_VARIABLE;
EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gEfiShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
}

namespace {

std::string Narrow(const CHAR16* text) {
  std::string out;
  for (; *text != 0; text++) out.push_back(static_cast<char>(*text));
  return out;
}

// A file device path that carries the file's name for LoadImage to read.
struct NamedPath {
  EFI_DEVICE_PATH_PROTOCOL header;
  CHAR16 name[64];
};

// The stand-in firmware's state, one per test.
struct Firmware {
  std::string list;                                // the launch list's text
  std::map<std::string, EFI_STATUS> load;          // image name -> LoadImage's status
  std::map<std::string, bool> handle_on_refusal;   // a refusal that still gives a handle
  std::vector<std::string> started, unloaded;      // by image name
  std::map<EFI_HANDLE, std::string> handles;       // handle -> image name
  std::map<EFI_HANDLE, int> parameters;            // shell parameters installed minus uninstalled
  std::string console;
  bool reset = false;
  int next_handle = 1;
};
Firmware* fw;

EFI_STATUS EFIAPI AllocatePoolStub(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
  *buffer = std::malloc(size);
  return *buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI FreePoolStub(VOID* buffer) {
  std::free(buffer);
  return EFI_SUCCESS;
}

EFI_LOADED_IMAGE_PROTOCOL loaded_image{};
EFI_STATUS EFIAPI HandleProtocolStub(EFI_HANDLE, EFI_GUID* guid, VOID** interface) {
  if (std::memcmp(guid, &gEfiLoadedImageProtocolGuid, sizeof(EFI_GUID)) != 0) return EFI_UNSUPPORTED;
  *interface = &loaded_image;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LoadImageStub(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL* path, VOID*, UINTN,
                                EFI_HANDLE* handle) {
  const std::string name = Narrow(reinterpret_cast<NamedPath*>(path)->name);
  const auto answer = fw->load.find(name);
  const EFI_STATUS status = answer != fw->load.end() ? answer->second : EFI_NOT_FOUND;
  if (!EFI_ERROR(status) || fw->handle_on_refusal[name]) {
    *handle = reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(0x1000 + fw->next_handle++));
    fw->handles[*handle] = name;
  }
  return status;
}
EFI_STATUS EFIAPI StartImageStub(EFI_HANDLE handle, UINTN*, CHAR16**) {
  EXPECT_EQ(fw->parameters[handle], 1) << "started without its arguments";
  fw->started.push_back(fw->handles.count(handle) ? fw->handles[handle] : "(no image)");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UnloadImageStub(EFI_HANDLE handle) {
  fw->unloaded.push_back(fw->handles.count(handle) ? fw->handles[handle] : "(no image)");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI InstallProtocolStub(EFI_HANDLE* handle, EFI_GUID*, EFI_INTERFACE_TYPE, VOID*) {
  fw->parameters[*handle]++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UninstallProtocolStub(EFI_HANDLE handle, EFI_GUID*, VOID*) {
  fw->parameters[handle]--;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetVariableStub(CHAR16*, EFI_GUID*, UINT32*, UINTN* size, VOID* data) {
  std::memset(data, 1, *size);
  return EFI_SUCCESS;
}
VOID EFIAPI ResetSystemStub(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID*) { fw->reset = true; }

// The console's lines as text, each ended by a newline (UefiLib sends CR LF).
EFI_STATUS EFIAPI OutputStringStub(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16* text) {
  for (const char c : Narrow(text)) {
    if (c != '\r') fw->console.push_back(c);
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {
EFI_DEVICE_PATH_PROTOCOL* EFIAPI FileDevicePath(EFI_HANDLE, CONST CHAR16* name) {
  auto* path = static_cast<NamedPath*>(std::calloc(1, sizeof(NamedPath)));
  for (UINTN i = 0; i + 1 < 64 && name[i] != 0; i++) path->name[i] = name[i];
  return &path->header;
}
EFI_FILE_PROTOCOL* const kListFile = reinterpret_cast<EFI_FILE_PROTOCOL*>(0x2000);
EFI_STATUS EFIAPI EfiOpenFileByDevicePath(EFI_DEVICE_PATH_PROTOCOL**, EFI_FILE_PROTOCOL** file, UINT64, UINT64) {
  *file = kListFile;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FileHandleGetSize(EFI_FILE_HANDLE, UINT64* size) {
  *size = fw->list.size();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FileHandleRead(EFI_FILE_HANDLE, UINTN* size, VOID* buffer) {
  *size = std::min<UINTN>(*size, fw->list.size());
  std::memcpy(buffer, fw->list.data(), *size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FileHandleClose(EFI_FILE_HANDLE) { return EFI_SUCCESS; }
}

namespace {

class ImageLauncher : public ::testing::Test {
 protected:
  ImageLauncher() {
    fw = &firmware_;
    boot_.AllocatePool = AllocatePoolStub;
    boot_.FreePool = FreePoolStub;
    boot_.HandleProtocol = HandleProtocolStub;
    boot_.LoadImage = LoadImageStub;
    boot_.StartImage = StartImageStub;
    boot_.UnloadImage = UnloadImageStub;
    boot_.InstallProtocolInterface = InstallProtocolStub;
    boot_.UninstallProtocolInterface = UninstallProtocolStub;
    runtime_.GetVariable = GetVariableStub;
    runtime_.ResetSystem = ResetSystemStub;
    console_.OutputString = OutputStringStub;
    system_.BootServices = &boot_;
    system_.RuntimeServices = &runtime_;
    system_.ConOut = &console_;
    saved_bs_ = gBS;
    saved_st_ = gST;
    gBS = &boot_;
    gST = &system_;
    gRT = &runtime_;
  }
  ~ImageLauncher() override {
    gBS = saved_bs_;
    gST = saved_st_;
    gRT = nullptr;
    fw = nullptr;
  }

  void Launch() { ImageLauncherMain(reinterpret_cast<EFI_HANDLE>(0x10), &system_); }

  Firmware firmware_;
  EFI_BOOT_SERVICES boot_{};
  EFI_RUNTIME_SERVICES runtime_{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console_{};
  EFI_SYSTEM_TABLE system_{};
  EFI_BOOT_SERVICES* saved_bs_;
  EFI_SYSTEM_TABLE* saved_st_;
};

// Each way the firmware refuses an image, with and without the image
// handle a refusal under Secure Boot still gives: the image is never
// started, a handle it was given is unloaded, and the refusal is reported;
// the next image of the list still runs.
TEST_F(ImageLauncher, NeverStartsAnImageTheFirmwareRefusedToLoad) {
  struct Case {
    EFI_STATUS status;
    bool handle;
    const char* report;
  };
  const Case cases[] = {
      {EFI_SECURITY_VIOLATION, true, "EFI_SECURITY_VIOLATION"},
      {EFI_ACCESS_DENIED, true, "EFI_ACCESS_DENIED"},
      {EFI_SECURITY_VIOLATION, false, "EFI_SECURITY_VIOLATION"},
      {EFI_LOAD_ERROR, false, "EFI_LOAD_ERROR"},
      {EFI_NOT_FOUND, false, "EFI_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    firmware_ = Firmware{};
    firmware_.list = "refused.efi --flag\nsigned.efi read 0 0x20\n";
    firmware_.load["refused.efi"] = c.status;
    firmware_.handle_on_refusal["refused.efi"] = c.handle;
    firmware_.load["signed.efi"] = EFI_SUCCESS;
    Launch();
    SCOPED_TRACE(c.report);
    EXPECT_EQ(firmware_.started, (std::vector<std::string>{"signed.efi"}));
    EXPECT_EQ(firmware_.unloaded, c.handle ? std::vector<std::string>{"refused.efi"} : std::vector<std::string>{});
    EXPECT_NE(firmware_.console.find(std::string("ImageLauncher: refused.efi: LoadImage ") + c.report + "\n"),
              std::string::npos)
        << firmware_.console;
    EXPECT_EQ(firmware_.console.find("refused.efi: StartImage"), std::string::npos) << firmware_.console;
    EXPECT_NE(firmware_.console.find("ImageLauncher: signed.efi: StartImage EFI_SUCCESS\n"), std::string::npos)
        << firmware_.console;
    for (const auto& [handle, count] : firmware_.parameters) EXPECT_EQ(count, 0) << "arguments left on a handle";
    EXPECT_TRUE(firmware_.reset);
  }
}

}  // namespace
