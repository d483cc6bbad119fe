/*
  What AutoGen.h gives each MdePkg library compiled for the host: its module
  type's base header, which some of their sources take for granted.
*/
#ifndef ORLIX_HOST_AUTOGEN_H_
#define ORLIX_HOST_AUTOGEN_H_

#include <Base.h>

#endif
