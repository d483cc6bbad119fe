/*
  Build settings of the host build, force-included into every host
  compilation of package sources, shims and tests in place of AutoGen.h's
  PCD part. Each setting is a host global (gHostPcd_<Name>) that a test may
  change; orlix::host::ResetPcds() puts them back to the build's values.
  In C++, FixedPcdGet of a fixed setting is the build's value where the
  language needs a constant (a static assertion on the setting; also the
  initialiser of a const or static variable, so code under test never
  copies a setting into one), and the global everywhere else.

  Nothing here is written by hand but the macro: the settings, their _PCD_*
  macros and their values are generated at configure time by
  host/shims/host-pcds.py, with types from the .dec files and values from
  Platform/OrlixCmosAccessPkg.dsc (the .dec's default where the .dsc sets
  none). The ones every host build reads are in BaseHostPcd.h, included
  below; a library with settings of its own lists them with
  orlix_host_pcds(...) in host/shims/CMakeLists.txt and passes the written
  header to orlix_host_firmware(... PCD_HEADERS ...).
*/
#ifndef ORLIX_HOST_PCD_H_
#define ORLIX_HOST_PCD_H_

// Plain C types: this header comes before Base.h.
#ifdef __cplusplus
#define ORLIX_HOST_PCD(CType, Name)  extern "C" CType gHostPcd_##Name
#else
#define ORLIX_HOST_PCD(CType, Name)  extern CType gHostPcd_##Name
#endif

#include "BaseHostPcd.h"

#endif
