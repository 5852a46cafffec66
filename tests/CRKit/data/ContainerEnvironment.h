// One temporary application container for the whole test program: the well-known directories are looked up once
// per process, so every test of the program must see the same container. It is made before the first test and
// removed after the last.
#pragma once

#include "tests/support/TemporaryContainer.h"

#include <memory>
#include <string>

// The container directory (CR_CONTAINER_DIR) of this test program.
const std::string& testContainerDirectory();
