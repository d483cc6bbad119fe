// Between the shims and the host session; no EDK II types here.
#pragma once

#include <cstdint>

namespace orlix::host::detail {

void InstallTables(uint64_t image_handle);
void RemoveTables();
void* ImageHandle();
void* SystemTable();
void UnpoisonPool(uint64_t address, uint64_t size);

}  // namespace orlix::host::detail
