#include "extension/KIVConstants.h"
