/*
 * Defines the three trinary values and maps a bool to no or yes.
 */
#include "CRKit/errors/CRTrinary.h"

CR_DEFINE_ENUM(CRTrinary, CR_TRINARY_FIELDS)

Ref<CRTrinary> CRTrinary::trinaryWithBool(bool value) {
  return enumWithValue(value ? 1 : 0);
}
