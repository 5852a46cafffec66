// CRTrinary: a three-valued truth value (no, yes, unknown), a named enumeration (CREnum.h).
//
//   CRTrinary::trinaryWithBool(true)->isEqual(CRTrinary::CRTrinaryYes().get());  // true
//   CRTrinary::CRTrinaryUnknown()->value();                                      // 2
//
// Same contract as every CREnum: immutable, safe from any thread.
#pragma once

#include "CRKit/errors/CREnum.h"

#define CR_TRINARY_FIELDS(X)                                                                                           \
  X(CRTrinaryNo, 0)                                                                                                    \
  X(CRTrinaryYes, 1)                                                                                                   \
  X(CRTrinaryUnknown, 2)

// `trinaryWithBool`: 1 for true, 0 for false, always of the enumeration class itself.
CR_DECLARE_ENUM(CRTrinary, CR_TRINARY_FIELDS, static Ref<CRTrinary> trinaryWithBool(bool value);)
