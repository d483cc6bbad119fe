/* Loading a PE32+ image into a host buffer, relocated for its guest address,
   through BaseTools' PE/COFF loader. Plain C, so that BaseTools' own base
   types stay inside PeCoffLoad.c. */
#ifndef ORLIX_BOARD_PE_COFF_LOAD_H_
#define ORLIX_BOARD_PE_COFF_LOAD_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct orlix_pe_image {
  uint8_t *memory;          /* the image as it lies in guest memory; free() it */
  uint64_t size;            /* bytes of memory, from SizeOfImage */
  uint64_t entry_rva;       /* entry point, relative to the image base */
  uint32_t section_alignment;
  uint16_t machine;
  uint16_t subsystem;
};

/* The largest image taken: the board's image range. */
#define ORLIX_PE_MAX_IMAGE_SIZE 0x04000000u

/* Loads file (size bytes) for execution at guest_base. Returns 0 on success;
   otherwise a one-line reason in error (error_size bytes) and memory left
   NULL. Only a whole x86-64 PE32+ UEFI image is taken: one whose headers,
   sections, relocations and debug directory lie inside the file, whose
   sections, fixups and entry point lie inside the image. */
int orlix_pe_load(const uint8_t *file, size_t size, uint64_t guest_base,
                  struct orlix_pe_image *image, char *error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
