// Protocol: a named interface that classes adopt. A protocol may refine others (conform to them), and a class
// conforms to a protocol when it or one of its base classes adopts that protocol or one that refines it.
//
//   declareProtocol("UICollectionViewDelegateFlowLayout", {"UICollectionViewDelegate"});
//   CR_DEFINE_CLASS_WITH(Controller, Object, [](ClassInfo& c) { c.addProtocol("UICollectionViewDelegateFlowLayout"); })
//   controller->conformsToProtocol("UICollectionViewDelegate");  // true, through the refinement
//
// Each protocol is one process-wide entry, created on first mention (a class naming a protocol that was never
// declared creates it without refinements) and never released, so entries compare by address. A protocol is also
// an object: it prints its name and can key a dictionary. Declaring and looking up are safe from any thread;
// refinements only grow. A refinement that would close a cycle stops the process with a message naming both.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class Protocol : public Object {
  CR_OBJECT_CLASS(Protocol, Object)

public:
  const std::string& name() const { return name_; }
  // The protocols this one refines directly, in declaration order.
  std::vector<const Protocol*> refinedProtocols() const;
  // True for the same protocol or one this protocol refines, directly or through others.
  bool conformsTo(const Protocol& other) const;
  // The object standing for this protocol, for collections.
  Ref<Protocol> protocolObject() const;
  std::string description() const override { return name_; }

  explicit Protocol(std::string name);

private:
  friend const Protocol& declareProtocol(std::string_view, std::initializer_list<std::string_view>);
  std::string name_;
  // Immutable lists, replaced whole when a declaration adds refinements; the replaced ones are kept, since a reader
  // may still be walking one.
  std::atomic<const std::vector<const Protocol*>*> refined_;
  std::shared_ptr<Protocol> self_;
};

// The protocol named `name`, created when new, with `refines` added to its refinements.
const Protocol& declareProtocol(std::string_view name, std::initializer_list<std::string_view> refines = {});
// nullptr when no protocol of that name was declared or adopted.
const Protocol* protocolNamed(std::string_view name);

inline Ref<Protocol> NSProtocolFromString(std::string_view name) {
  const Protocol* protocol = protocolNamed(name);
  return protocol ? protocol->protocolObject() : nullptr;
}
inline const std::string& NSStringFromProtocol(const Protocol& protocol) {
  return protocol.name();
}
