/*
 * Registers a gtest global environment that creates one TemporaryContainer before the first test
 * and destroys it after the last. testContainerDirectory returns its directory, which is valid
 * only between those two points.
 */
#include "tests/CRKit/data/ContainerEnvironment.h"

#include <gtest/gtest.h>

namespace {

class ContainerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { container_ = std::make_unique<TemporaryContainer>(); }
  void TearDown() override { container_.reset(); }
  const std::string& directory() const { return container_->container(); }

private:
  std::unique_ptr<TemporaryContainer> container_;
};

ContainerEnvironment* const environment =
    static_cast<ContainerEnvironment*>(::testing::AddGlobalTestEnvironment(new ContainerEnvironment));

} // namespace

const std::string& testContainerDirectory() {
  return environment->directory();
}
