/* BaseTools' loader maps the sections into a host buffer and applies the
   base relocations for the address the buffer will have in the guest. */
#include <Common/UefiBaseTypes.h>
#include <IndustryStandard/PeImage.h>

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

int orlix_pe_load(const uint8_t *file, size_t size, uint64_t guest_base,
                  struct orlix_pe_image *image, char *error, size_t error_size) {
  memset(image, 0, sizeof *image);
  /* The loader trusts the DOS header's pointer to the PE header. */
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
  /* Room for the largest header read past a short file's end. */
  struct file_copy *copy = calloc(1, sizeof *copy + size + 4096);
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
  if (context.IsTeImage || context.Machine != EFI_IMAGE_MACHINE_X64) {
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
