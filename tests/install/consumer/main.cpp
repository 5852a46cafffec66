// Uses the kit's errors, collections and formatting: prints the description of code 2 and a mapped list.
#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <cstdio>

int main() {
  auto error = cr_errorWithCode(2);
  auto tens = cr_map(NSArray::arrayWithObjects({Num(1), Num(2)}),
                     [](const Id& n) -> Id { return Num(as<NSNumber>(n)->longLongValue() * 10); });
  std::puts(Format("%@ %@", cr_errorCodeDescription(error),
                   cr_reduce(
                       tens,
                       [](const Id& sum, const Id& n) -> Id {
                         return Num(as<NSNumber>(sum)->longLongValue() + as<NSNumber>(n)->longLongValue());
                       },
                       Num(0)))
                .c_str());
  return 0;
}
