/** @file
  ORLIX_FORCE_INLINE: a helper the optimised builds always inline, because a
  call of its own would cost more than its body on a path run many times. A
  build that optimises nothing (NOOPT) keeps it an ordinary inline function:
  there every inlined copy is whole, and copies make the image larger and
  each caller's frame deeper than the one call would. The few helpers that
  lie on a call's deepest path are [[gnu::always_inline]] in every build
  instead, as a frame of their own would deepen it there too.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_FORCE_INLINE_H_
#define ORLIX_FORCE_INLINE_H_

#if defined (__OPTIMIZE__)
#define ORLIX_FORCE_INLINE  __attribute__ ((always_inline)) inline
#else
#define ORLIX_FORCE_INLINE  inline
#endif

#endif
