// Feeds arbitrary bytes to the strings-table parser (which also routes property lists to the property-list reader)
// and to the property-list reader directly. Either must answer with a result or a reason, never crash or hang.
#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/bundles/StringsFile.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto table = StringsFile::parse(bytes);
  if (!table.table && table.error.empty())
    std::abort(); // a refusal always says why
  std::string error;
  if (!PropertyList::read(bytes, &error) && error.empty())
    std::abort();
  return 0;
}
