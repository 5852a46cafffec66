// TemporaryContainer: points CR_CONTAINER_DIR at a fresh private directory for the life of a test and removes it
// afterwards, so that nothing a test creates lands in the user's real application containers.
//
//   TemporaryContainer container;                 // CR_CONTAINER_DIR=<tmp>/crkit-container.XXXXXX/app
//   container.root();                             // the directory that holds the container (removed at the end)
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <string>

class TemporaryContainer {
public:
  TemporaryContainer() : root_(folder_.string()), container_(root_ + "/app") {
    ::setenv("CR_CONTAINER_DIR", container_.c_str(), 1);
  }
  ~TemporaryContainer() { ::unsetenv("CR_CONTAINER_DIR"); }
  TemporaryContainer(const TemporaryContainer&) = delete;
  TemporaryContainer& operator=(const TemporaryContainer&) = delete;

  const std::string& root() const { return root_; }
  const std::string& container() const { return container_; }

private:
  TemporaryFolder folder_{"crkit-container"};
  std::string root_;
  std::string container_;
};
