/* Where the fields of the UEFI tables lie, taken from MdePkg's own headers
   so that the guest's tables match what the images were compiled against.
   Plain C: MdePkg's base types stay inside UefiLayout.c. */
#ifndef ORLIX_BOARD_UEFI_LAYOUT_H_
#define ORLIX_BOARD_UEFI_LAYOUT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct orlix_slot {
  const char *name;
  uint32_t offset;
};

struct orlix_uefi_layout {
  uint64_t system_table_signature;
  uint64_t boot_services_signature;
  uint64_t runtime_services_signature;
  uint32_t system_table_revision;
  uint32_t header_size;
  uint32_t header_revision;  /* EFI_TABLE_HEADER.Revision */
  uint32_t header_header_size;

  uint32_t system_table_size;
  uint32_t st_firmware_vendor;
  uint32_t st_firmware_revision;
  uint32_t st_console_in_handle;
  uint32_t st_con_in;
  uint32_t st_console_out_handle;
  uint32_t st_con_out;
  uint32_t st_standard_error_handle;
  uint32_t st_std_err;
  uint32_t st_runtime_services;
  uint32_t st_boot_services;
  uint32_t st_number_of_table_entries;
  uint32_t st_configuration_table;

  uint32_t boot_services_size;
  const struct orlix_slot *boot_services;  /* every function slot, in order */
  uint32_t boot_service_count;
  uint32_t runtime_services_size;
  const struct orlix_slot *runtime_services;
  uint32_t runtime_service_count;

  uint32_t text_out_size;
  const struct orlix_slot *text_out;  /* function slots of the text output protocol */
  uint32_t text_out_count;
  uint32_t text_out_mode;             /* offset of its Mode pointer */
  uint32_t text_mode_size;
  uint32_t text_mode_max_mode;
  uint32_t text_mode_mode;
  uint32_t text_mode_attribute;
  uint32_t text_mode_cursor_column;
  uint32_t text_mode_cursor_row;
  uint32_t text_mode_cursor_visible;

  uint32_t open_protocol_test_protocol;  /* EFI_OPEN_PROTOCOL_TEST_PROTOCOL */

  /* What the shell gives an application on its image handle. */
  const void *shell_parameters_guid;  /* 16 bytes, as EFI_GUID lies in memory */
  uint32_t shell_parameters_size;
  uint32_t sp_argv;
  uint32_t sp_argc;
  uint32_t sp_stdin;
  uint32_t sp_stdout;
  uint32_t sp_stderr;
};

extern const struct orlix_uefi_layout orlix_uefi;

#ifdef __cplusplus
}
#endif

#endif
