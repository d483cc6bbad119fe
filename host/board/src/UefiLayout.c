/*
 * Turns MdePkg's structure definitions into plain numbers: offsets, sizes, signatures and
 * constants, gathered in orlix_uefi so that its readers need no MdePkg type. Three slot tables
 * pair the name of a function slot with its offset, and the layout points at them together with
 * their counts. A size check at compile time follows each table and stops the build when a slot is
 * left out. All of it is constant data, so nothing has to be called or set up before it is read.
 */
#include <Uefi.h>
#include <Protocol/ShellParameters.h>

#include <stddef.h>

#include "UefiLayout.h"

/* Takes a true array only: given a pointer it would divide the pointer's size by an element's. The
   cast matches the uint32_t counts of the layout. */
#define COUNT(a) ((uint32_t)(sizeof(a) / sizeof((a)[0])))
/* A slot table lists every function pointer of its structure, in order:
   besides them the structure holds only `others` bytes. */
#define LISTS_EVERY_SLOT(type, slots, others) \
  _Static_assert((others) + COUNT(slots) * sizeof(VOID *) == sizeof(type), "every slot of " #type " is listed")

/* The # operator makes the string from the member's own name, so BS(Stall) gives "Stall" and the
   offset of Stall, and the two cannot drift apart. */
#define BS(name) {#name, offsetof(EFI_BOOT_SERVICES, name)}
/* Offsets count from the start of the table, header included, so with its 24-byte header RaiseTPL
   lies at 24, not 0. Reserved is a plain pointer rather than a service, but it fills a slot and
   has to stay in the list. */
static const struct orlix_slot kBootServices[] = {
    BS(RaiseTPL), BS(RestoreTPL), BS(AllocatePages), BS(FreePages), BS(GetMemoryMap),
    BS(AllocatePool), BS(FreePool), BS(CreateEvent), BS(SetTimer), BS(WaitForEvent),
    BS(SignalEvent), BS(CloseEvent), BS(CheckEvent), BS(InstallProtocolInterface),
    BS(ReinstallProtocolInterface), BS(UninstallProtocolInterface), BS(HandleProtocol),
    BS(Reserved), BS(RegisterProtocolNotify), BS(LocateHandle), BS(LocateDevicePath),
    BS(InstallConfigurationTable), BS(LoadImage), BS(StartImage), BS(Exit), BS(UnloadImage),
    BS(ExitBootServices), BS(GetNextMonotonicCount), BS(Stall), BS(SetWatchdogTimer),
    BS(ConnectController), BS(DisconnectController), BS(OpenProtocol), BS(CloseProtocol),
    BS(OpenProtocolInformation), BS(ProtocolsPerHandle), BS(LocateHandleBuffer),
    BS(LocateProtocol), BS(InstallMultipleProtocolInterfaces),
    BS(UninstallMultipleProtocolInterfaces), BS(CalculateCrc32), BS(CopyMem), BS(SetMem),
    BS(CreateEventEx),
};
#undef BS
/* With 8-byte pointers this is 24 + 44 * 8 = 376 bytes. Only the total is compared, so the order
   of the entries, and that none is listed twice, must be kept by hand. */
LISTS_EVERY_SLOT(EFI_BOOT_SERVICES, kBootServices, sizeof(EFI_TABLE_HEADER));

#define RS(name) {#name, offsetof(EFI_RUNTIME_SERVICES, name)}
/* Same scheme as the boot services: 14 slots after the header, 24 + 14 * 8 = 136 bytes with 8-byte
   pointers. */
static const struct orlix_slot kRuntimeServices[] = {
    RS(GetTime), RS(SetTime), RS(GetWakeupTime), RS(SetWakeupTime),
    RS(SetVirtualAddressMap), RS(ConvertPointer), RS(GetVariable), RS(GetNextVariableName),
    RS(SetVariable), RS(GetNextHighMonotonicCount), RS(ResetSystem), RS(UpdateCapsule),
    RS(QueryCapsuleCapabilities), RS(QueryVariableInfo),
};
#undef RS
LISTS_EVERY_SLOT(EFI_RUNTIME_SERVICES, kRuntimeServices, sizeof(EFI_TABLE_HEADER));

#define TO(name) {#name, offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, name)}
/* The protocol has no table header, so Reset lies at offset 0. Its last member, Mode, points at
   data and is therefore not listed here; text_out_mode carries its offset. */
static const struct orlix_slot kTextOut[] = {
    TO(Reset), TO(OutputString), TO(TestString), TO(QueryMode), TO(SetMode),
    TO(SetAttribute), TO(ClearScreen), TO(SetCursorPosition), TO(EnableCursor),
};
#undef TO
/* The Mode pointer is the only member beside the slots: 8 + 9 * 8 = 80 bytes with 8-byte pointers. */
LISTS_EVERY_SLOT(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, kTextOut, sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE *));

/* Needs static storage, because the layout below holds its address for the whole run and a
   constant initialiser accepts no other kind. */
static const EFI_GUID kShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;

/* A field that has no initialiser here becomes 0 without an error, and 0 reads like a valid
   offset, so a field added to the header needs its line here too. Each slot pointer must stay
   paired with the COUNT of the same array. */
const struct orlix_uefi_layout orlix_uefi = {
    .system_table_signature = EFI_SYSTEM_TABLE_SIGNATURE,
    .boot_services_signature = EFI_BOOT_SERVICES_SIGNATURE,
    .runtime_services_signature = EFI_RUNTIME_SERVICES_SIGNATURE,
    .system_table_revision = EFI_SYSTEM_TABLE_REVISION,
    .header_size = sizeof(EFI_TABLE_HEADER),
    .header_revision = offsetof(EFI_TABLE_HEADER, Revision),
    .header_header_size = offsetof(EFI_TABLE_HEADER, HeaderSize),

    .system_table_size = sizeof(EFI_SYSTEM_TABLE),
    .st_firmware_vendor = offsetof(EFI_SYSTEM_TABLE, FirmwareVendor),
    .st_firmware_revision = offsetof(EFI_SYSTEM_TABLE, FirmwareRevision),
    .st_console_in_handle = offsetof(EFI_SYSTEM_TABLE, ConsoleInHandle),
    .st_con_in = offsetof(EFI_SYSTEM_TABLE, ConIn),
    .st_console_out_handle = offsetof(EFI_SYSTEM_TABLE, ConsoleOutHandle),
    .st_con_out = offsetof(EFI_SYSTEM_TABLE, ConOut),
    .st_standard_error_handle = offsetof(EFI_SYSTEM_TABLE, StandardErrorHandle),
    .st_std_err = offsetof(EFI_SYSTEM_TABLE, StdErr),
    .st_runtime_services = offsetof(EFI_SYSTEM_TABLE, RuntimeServices),
    .st_boot_services = offsetof(EFI_SYSTEM_TABLE, BootServices),
    .st_number_of_table_entries = offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries),
    .st_configuration_table = offsetof(EFI_SYSTEM_TABLE, ConfigurationTable),

    .boot_services_size = sizeof(EFI_BOOT_SERVICES),
    .boot_services = kBootServices,
    .boot_service_count = COUNT(kBootServices),
    .runtime_services_size = sizeof(EFI_RUNTIME_SERVICES),
    .runtime_services = kRuntimeServices,
    .runtime_service_count = COUNT(kRuntimeServices),

    .text_out_size = sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL),
    .text_out = kTextOut,
    .text_out_count = COUNT(kTextOut),
    .text_out_mode = offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode),
    .text_mode_size = sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE),
    .text_mode_max_mode = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, MaxMode),
    .text_mode_mode = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, Mode),
    .text_mode_attribute = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, Attribute),
    .text_mode_cursor_column = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, CursorColumn),
    .text_mode_cursor_row = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, CursorRow),
    .text_mode_cursor_visible = offsetof(EFI_SIMPLE_TEXT_OUTPUT_MODE, CursorVisible),

    .open_protocol_test_protocol = EFI_OPEN_PROTOCOL_TEST_PROTOCOL,

    .shell_parameters_guid = &kShellParametersGuid,
    .shell_parameters_size = sizeof(EFI_SHELL_PARAMETERS_PROTOCOL),
    .sp_argv = offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argv),
    .sp_argc = offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argc),
    .sp_stdin = offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdIn),
    .sp_stdout = offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdOut),
    .sp_stderr = offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdErr),
};
