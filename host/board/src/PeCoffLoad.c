/* BaseTools' loader maps the sections into a host buffer and applies the
   base relocations for the address the buffer will have in the guest. */
#include <Common/UefiBaseTypes.h>
#include <IndustryStandard/PeImage.h>

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PeCoffLib.h"
#include "PeCoffLoad.h"

/* The loader reads headers straight through its handle as if it were the
   file's first byte, so the handle is the file's bytes, and the size sits
   just before them. */
struct file_copy {
  size_t size;
  uint8_t data[];
};

static RETURN_STATUS EFIAPI ReadFile(VOID *handle, UINTN offset, UINTN *read_size, VOID *buffer) {
  const struct file_copy *file = (const struct file_copy *)((uint8_t *)handle - offsetof(struct file_copy, data));
  if (offset >= file->size) {
    *read_size = 0;
    return RETURN_SUCCESS;
  }
  if (*read_size > file->size - offset) *read_size = file->size - offset;
  memcpy(buffer, file->data + offset, *read_size);
  return RETURN_SUCCESS;
}

static const char *ImageErrorText(UINT32 error) {
  switch (error) {
    case IMAGE_ERROR_IMAGE_READ: return "image read";
    case IMAGE_ERROR_INVALID_PE_HEADER_SIGNATURE: return "invalid PE header signature";
    case IMAGE_ERROR_INVALID_MACHINE_TYPE: return "invalid machine type";
    case IMAGE_ERROR_INVALID_SUBSYSTEM: return "invalid subsystem";
    case IMAGE_ERROR_INVALID_IMAGE_ADDRESS: return "invalid image address";
    case IMAGE_ERROR_INVALID_IMAGE_SIZE: return "invalid image size";
    case IMAGE_ERROR_INVALID_SECTION_ALIGNMENT: return "invalid section alignment";
    case IMAGE_ERROR_SECTION_NOT_LOADED: return "section not loaded";
    case IMAGE_ERROR_FAILED_RELOCATION: return "failed relocation";
    default: return "not a loadable PE/COFF image";
  }
}

static int LoadCopy(struct file_copy *copy, uint64_t guest_base, struct orlix_pe_image *image, char *error,
                    size_t error_size);

/* BaseTools' loader trusts the file: it copies sections and reads the debug
   and relocation directories wherever the headers say, and walks relocation
   blocks until they end. So nothing reaches it that is not a whole x86-64
   PE32+ image: headers, section table, every section's raw data, the
   relocations and the debug directory inside the file; every section, fixup
   and the entry point inside the image. The file's fields are read with
   memcpy: nothing in it need be aligned. */

#define ORLIX_PE_MAX_SECTIONS 96 /* what the PE format allows a loader to take */

struct section_span {
  uint32_t va;     /* where it starts in the image */
  uint32_t size;   /* bytes it covers in the image */
  uint32_t copied; /* bytes of it that come from the file */
  uint32_t raw;    /* its file offset */
};

static int Refuse(char *error, size_t error_size, const char *format, ...) __attribute__((format(printf, 3, 4)));

static int Refuse(char *error, size_t error_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(error, error_size, format, args);
  va_end(args);
  return -1;
}

/* The section whose file-backed part holds [rva, rva + size), or -1. */
static int FileBacked(const struct section_span *spans, unsigned count, uint64_t rva, uint64_t size) {
  for (unsigned i = 0; i < count; ++i) {
    if (rva >= spans[i].va && rva + size <= (uint64_t)spans[i].va + spans[i].copied) return (int)i;
  }
  return -1;
}

static int CheckRelocations(const uint8_t *file, const struct section_span *spans, unsigned count,
                            uint32_t image_size, const EFI_IMAGE_DATA_DIRECTORY *dir, char *error,
                            size_t error_size) {
  const int in = FileBacked(spans, count, dir->VirtualAddress, dir->Size);
  if (in < 0) {
    return Refuse(error, error_size, "relocations (0x%x bytes at 0x%x) reach past the section data in the file",
                  dir->Size, dir->VirtualAddress);
  }
  const uint8_t *at = file + spans[in].raw + (dir->VirtualAddress - spans[in].va);
  uint32_t left = dir->Size;
  while (left > 0) {
    EFI_IMAGE_BASE_RELOCATION block;
    if (left < sizeof block) return Refuse(error, error_size, "relocation block cut short (%u bytes left)", left);
    memcpy(&block, at, sizeof block);
    if (block.SizeOfBlock < sizeof block || block.SizeOfBlock > left || block.SizeOfBlock % 2 != 0) {
      return Refuse(error, error_size, "relocation block at page 0x%x has size %u (%u bytes left)",
                    block.VirtualAddress, block.SizeOfBlock, left);
    }
    for (uint32_t offset = sizeof block; offset < block.SizeOfBlock; offset += 2) {
      uint16_t entry;
      memcpy(&entry, at + offset, sizeof entry);
      unsigned width;
      switch (entry >> 12) {
        case EFI_IMAGE_REL_BASED_ABSOLUTE: width = 0; break;
        case EFI_IMAGE_REL_BASED_HIGH:
        case EFI_IMAGE_REL_BASED_LOW: width = 2; break;
        case EFI_IMAGE_REL_BASED_HIGHLOW: width = 4; break;
        case EFI_IMAGE_REL_BASED_DIR64: width = 8; break;
        default:
          return Refuse(error, error_size, "relocation type %u is not an x86-64 image's", entry >> 12);
      }
      const uint64_t target = (uint64_t)block.VirtualAddress + (entry & 0xFFF);
      if (width != 0 && target + width > image_size) {
        return Refuse(error, error_size, "relocation at 0x%llx reaches outside the image", (unsigned long long)target);
      }
      /* The loader reads each entry from the image as the fixups before it
         left it: a fixup of the relocations themselves would make what it
         reads other than what is checked here. */
      if (width != 0 && target < (uint64_t)dir->VirtualAddress + dir->Size && target + width > dir->VirtualAddress) {
        return Refuse(error, error_size, "relocation at 0x%llx rewrites the relocations", (unsigned long long)target);
      }
    }
    at += block.SizeOfBlock;
    left -= block.SizeOfBlock;
  }
  return 0;
}

static int CheckDebugDirectory(const uint8_t *file, const struct section_span *spans, unsigned count,
                               uint32_t image_size, const EFI_IMAGE_DATA_DIRECTORY *dir, char *error,
                               size_t error_size) {
  const int in = FileBacked(spans, count, dir->VirtualAddress, dir->Size);
  if (in < 0 || dir->Size % sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) != 0) {
    return Refuse(error, error_size, "debug directory (0x%x bytes at 0x%x) is not whole in the section data",
                  dir->Size, dir->VirtualAddress);
  }
  const uint8_t *at = file + spans[in].raw + (dir->VirtualAddress - spans[in].va);
  for (uint32_t offset = 0; offset < dir->Size; offset += sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)) {
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY entry;
    memcpy(&entry, at + offset, sizeof entry);
    if (entry.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW) continue;
    /* The loader reads its signature in place, and would append data that
       the image does not map after the last section. */
    if (entry.RVA == 0 || entry.SizeOfData < 4 || (uint64_t)entry.RVA + entry.SizeOfData > image_size) {
      return Refuse(error, error_size, "debug data (0x%x bytes at 0x%x) is not inside the image", entry.SizeOfData,
                    entry.RVA);
    }
  }
  return 0;
}

static int CheckImage(const uint8_t *file, size_t size, uint32_t pe_offset, char *error, size_t error_size) {
  EFI_IMAGE_NT_HEADERS64 nt;
  memcpy(&nt, file + pe_offset, sizeof nt);
  if (nt.Signature != EFI_IMAGE_NT_SIGNATURE) return Refuse(error, error_size, "not a PE image (no PE signature)");
  if (nt.FileHeader.Machine != IMAGE_FILE_MACHINE_X64) {
    return Refuse(error, error_size, "not an x86-64 PE32+ image (machine 0x%x)", nt.FileHeader.Machine);
  }
  const EFI_IMAGE_OPTIONAL_HEADER64 *opt = &nt.OptionalHeader;
  if (opt->Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return Refuse(error, error_size, "not an x86-64 PE32+ image (optional header magic 0x%x)", opt->Magic);
  }
  const size_t directories = offsetof(EFI_IMAGE_OPTIONAL_HEADER64, DataDirectory);
  if (opt->NumberOfRvaAndSizes > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      directories + 8 * (uint64_t)opt->NumberOfRvaAndSizes > nt.FileHeader.SizeOfOptionalHeader) {
    return Refuse(error, error_size, "optional header of %u bytes does not hold its %u directories",
                  nt.FileHeader.SizeOfOptionalHeader, opt->NumberOfRvaAndSizes);
  }
  switch (opt->Subsystem) {
    case EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION:
    case EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
    case EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER:
      break;
    default:
      return Refuse(error, error_size, "subsystem %u is not a UEFI image's", opt->Subsystem);
  }
  /* Guest image slots are 64 KiB aligned. */
  if (opt->SectionAlignment == 0 || (opt->SectionAlignment & (opt->SectionAlignment - 1)) != 0 ||
      opt->SectionAlignment > 0x10000) {
    return Refuse(error, error_size, "section alignment 0x%x is not a power of two up to 0x10000",
                  opt->SectionAlignment);
  }
  if (opt->SizeOfImage == 0 || opt->SizeOfImage > ORLIX_PE_MAX_IMAGE_SIZE) {
    return Refuse(error, error_size, "image size 0x%x is not in 1-0x%x", opt->SizeOfImage, ORLIX_PE_MAX_IMAGE_SIZE);
  }
  const unsigned count = nt.FileHeader.NumberOfSections;
  if (count == 0 || count > ORLIX_PE_MAX_SECTIONS) {
    return Refuse(error, error_size, "%u sections (1-%u taken)", count, ORLIX_PE_MAX_SECTIONS);
  }
  const uint64_t table = (uint64_t)pe_offset + offsetof(EFI_IMAGE_NT_HEADERS64, OptionalHeader) +
                         nt.FileHeader.SizeOfOptionalHeader;
  const uint64_t table_end = table + (uint64_t)count * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (opt->SizeOfHeaders > size) {
    return Refuse(error, error_size, "headers (0x%x bytes) reach past the end of the file (0x%zx bytes)",
                  opt->SizeOfHeaders, size);
  }
  if (table_end > opt->SizeOfHeaders || opt->SizeOfHeaders > opt->SizeOfImage) {
    return Refuse(error, error_size, "section table (to 0x%llx) outside the headers (0x%x bytes, image 0x%x)",
                  (unsigned long long)table_end, opt->SizeOfHeaders, opt->SizeOfImage);
  }

  /* Sections: in the file, in the image after the headers, in ascending
     order without overlap (so what the loader copies never lands on the
     headers or on another section). */
  struct section_span spans[ORLIX_PE_MAX_SECTIONS];
  uint64_t next = opt->SizeOfHeaders;
  int entry_found = 0;
  for (unsigned i = 0; i < count; ++i) {
    EFI_IMAGE_SECTION_HEADER section;
    memcpy(&section, file + table + (uint64_t)i * sizeof section, sizeof section);
    const uint32_t virtual_size = section.Misc.VirtualSize;
    const uint32_t raw_size = section.SizeOfRawData;
    if (raw_size != 0 && (uint64_t)section.PointerToRawData + raw_size > size) {
      return Refuse(error, error_size, "section %u (0x%x bytes at 0x%x) reaches past the end of the file (0x%zx bytes)",
                    i, raw_size, section.PointerToRawData, size);
    }
    /* As the loader takes it: the virtual size, or the raw size when that
       is 0; from the file the smaller of the two. */
    const uint32_t span = virtual_size != 0 ? virtual_size : raw_size;
    const uint32_t copied = (virtual_size != 0 && virtual_size < raw_size) ? virtual_size : raw_size;
    if (section.VirtualAddress < next || (uint64_t)section.VirtualAddress + span > opt->SizeOfImage) {
      return Refuse(error, error_size, "section %u (0x%x bytes at 0x%x) overlaps what comes before or leaves the image",
                    i, span, section.VirtualAddress);
    }
    spans[i].va = section.VirtualAddress;
    spans[i].size = span;
    spans[i].copied = copied;
    spans[i].raw = section.PointerToRawData;
    next = (uint64_t)section.VirtualAddress + span;
    if (opt->AddressOfEntryPoint >= section.VirtualAddress && opt->AddressOfEntryPoint < next) entry_found = 1;
  }
  if (!entry_found) return Refuse(error, error_size, "entry point 0x%x lies in no section", opt->AddressOfEntryPoint);

  if ((nt.FileHeader.Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) == 0 &&
      opt->NumberOfRvaAndSizes > EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC &&
      opt->DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size != 0) {
    if (CheckRelocations(file, spans, count, opt->SizeOfImage, &opt->DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC],
                         error, error_size) != 0) {
      return -1;
    }
  }
  if (opt->NumberOfRvaAndSizes > EFI_IMAGE_DIRECTORY_ENTRY_DEBUG &&
      opt->DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG].VirtualAddress != 0 &&
      opt->DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG].Size != 0) {
    if (CheckDebugDirectory(file, spans, count, opt->SizeOfImage, &opt->DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG],
                            error, error_size) != 0) {
      return -1;
    }
  }
  return 0;
}

int orlix_pe_load(const uint8_t *file, size_t size, uint64_t guest_base,
                  struct orlix_pe_image *image, char *error, size_t error_size) {
  memset(image, 0, sizeof *image);
  uint32_t pe_offset = 0;
  if (size < sizeof(EFI_IMAGE_DOS_HEADER) || file[0] != 'M' || file[1] != 'Z') {
    snprintf(error, error_size, "not a PE image (no MZ header)");
    return -1;
  }
  memcpy(&pe_offset, file + 0x3C, sizeof pe_offset);
  if ((uint64_t)pe_offset + sizeof(EFI_IMAGE_NT_HEADERS64) > size) {
    snprintf(error, error_size, "PE header outside the file");
    return -1;
  }
  if (CheckImage(file, size, pe_offset, error, error_size) != 0) return -1;
  /* The checks keep every read inside the file: a copy of its own size. */
  struct file_copy *copy = malloc(sizeof *copy + size);
  if (copy == NULL) {
    snprintf(error, error_size, "no host memory for the file");
    return -1;
  }
  copy->size = size;
  memcpy(copy->data, file, size);
  int result = LoadCopy(copy, guest_base, image, error, error_size);
  free(copy);
  return result;
}

static int LoadCopy(struct file_copy *copy, uint64_t guest_base, struct orlix_pe_image *image, char *error,
                    size_t error_size) {
  PE_COFF_LOADER_IMAGE_CONTEXT context;
  RETURN_STATUS status;

  memset(&context, 0, sizeof context);
  context.Handle = copy->data;
  context.ImageRead = ReadFile;
  status = PeCoffLoaderGetImageInfo(&context);
  if (RETURN_ERROR(status)) {
    snprintf(error, error_size, "image information: %s", ImageErrorText(context.ImageError));
    return -1;
  }
  if (context.IsTeImage || context.Machine != IMAGE_FILE_MACHINE_X64) {
    snprintf(error, error_size, "not an x86-64 PE32+ image (machine 0x%x)", context.Machine);
    return -1;
  }
  if (context.RelocationsStripped && guest_base != context.ImageAddress) {
    snprintf(error, error_size, "relocations stripped, cannot load at 0x%llx", (unsigned long long)guest_base);
    return -1;
  }

  /* Guest load addresses are page-aligned, so a buffer with the image's own
     alignment keeps section offsets what they will be in the guest. */
  size_t alignment = context.SectionAlignment < 4096 ? 4096 : context.SectionAlignment;
  size_t buffer_size = (size_t)((context.ImageSize + alignment - 1) / alignment * alignment);
  uint8_t *memory = aligned_alloc(alignment, buffer_size);
  if (memory == NULL) {
    snprintf(error, error_size, "no host memory for 0x%llx bytes", (unsigned long long)buffer_size);
    return -1;
  }
  memset(memory, 0, buffer_size);

  context.ImageAddress = (PHYSICAL_ADDRESS)(UINTN)memory;
  status = PeCoffLoaderLoadImage(&context);
  if (RETURN_ERROR(status)) {
    snprintf(error, error_size, "loading: %s", ImageErrorText(context.ImageError));
    free(memory);
    return -1;
  }
  context.DestinationAddress = guest_base;
  status = PeCoffLoaderRelocateImage(&context);
  if (RETURN_ERROR(status)) {
    snprintf(error, error_size, "relocating: %s", ImageErrorText(context.ImageError));
    free(memory);
    return -1;
  }

  image->memory = memory;
  image->size = buffer_size;
  image->entry_rva = context.EntryPoint - (UINTN)memory;
  image->section_alignment = context.SectionAlignment;
  image->machine = context.Machine;
  image->subsystem = context.ImageType;
  return 0;
}
