/*
 * Defines the execution-result status enumeration from the three-entry field list in its header.
 */
#include "CRKit/errors/CRExecutionResultStatus.h"

CR_DEFINE_ENUM(CRExecutionResultStatus, CR_EXECUTION_RESULT_STATUS_FIELDS)
