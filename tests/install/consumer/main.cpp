// A program built on the installed kit. Before anything else of the kit runs, it asks the registries for what the kit
// registers while it loads, from objects that this program never references: a kit error code and the classes of
// the kit (and, built with CR_CONSUMER_EXTENSION, of the extension). An ordinary link that left those objects out of
// the program would find them missing. Then it uses the kit's errors, collections and formatting.
#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <cstdio>
#include <string>

namespace {
std::string registeredBeforeMain(const char* className) {
  return Format("%s %s", className, ClassRegistry::shared().classNamed(className) ? "registered" : "missing");
}
} // namespace

int main() {
  // Taken first: nothing of the program has asked the kit for anything yet.
  Ref<NSDictionary> codes = CRErrorCodesRegistry::sharedRegistry().mapping();
  std::string registrations =
      registeredBeforeMain("CRQuitDetector") + "\n" + registeredBeforeMain("CRBidirectionalMap");
#ifdef CR_CONSUMER_EXTENSION
  registrations += "\n" + registeredBeforeMain("KIVNotificationViewController");
#endif
  std::puts(registrations.c_str());
  std::puts(Format("code 2 %@", codes->objectForKey(Num(2))).c_str());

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
