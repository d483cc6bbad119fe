/*
  What AutoGen.h declares for a module and MdePkg's serial-port DebugLib
  uses, for its host build in the assertion report test.
*/
#ifndef MDEPKG_AUTOGEN_H_
#define MDEPKG_AUTOGEN_H_

extern const char *gEfiCallerBaseName;

#endif
