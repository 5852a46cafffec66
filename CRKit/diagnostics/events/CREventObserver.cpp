#include "CRKit/diagnostics/events/CREventObserver.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS(CREventObserver, Object)

CREventObserver::CREventObserver(const Id& target, Selector selector)
    : target_(target), address_(target.get()), selector_(selector),
      method_(target ? target->methodForSelector(selector) : nullptr) {}

std::string CREventObserver::description() const {
  // Names the target's address and never revives it: a description is no reason to keep an observer alive.
  return Format("<CREventObserver: %p, target: %p, selector: %s>", static_cast<const void*>(this),
                targetExists() ? static_cast<const void*>(address_) : nullptr, selector_.name());
}
