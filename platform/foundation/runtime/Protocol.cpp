/*
 * Keeps every protocol in one process-wide, mutex-guarded table that maps names to entries made on
 * first mention and never freed. Each entry holds its direct refinements as an atomic pointer to
 * an immutable list. declareProtocol builds a new list under the lock and publishes it, while
 * conformsTo and refinedProtocols read the current list without locking.
 */
#include "platform/foundation/runtime/Protocol.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/Precondition.h"

#include <map>
#include <memory>
#include <mutex>

CR_DEFINE_CLASS_WITH(Protocol, Object, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

namespace {
struct ProtocolTable {
  std::mutex lock;
  // std::less<> lets a string_view look up a name without building a std::string.
  std::map<std::string, Protocol*, std::less<>> byName;
  // Owns each refinement list ever published, so a replaced list stays valid for readers still
  // walking it.
  std::vector<std::unique_ptr<const std::vector<const Protocol*>>> lists;
};
ProtocolTable& table() {
  static ProtocolTable* shared = new ProtocolTable();
  return *shared;
}

// The shared starting list, so refined_ is never null.
const std::vector<const Protocol*>* emptyList() {
  static const auto* empty = new std::vector<const Protocol*>();
  return empty;
}

// Called with the table's lock held.
Protocol& protocolLocked(ProtocolTable& t, std::string_view name) {
  auto it = t.byName.find(name);
  if (it != t.byName.end())
    return *it->second;
  auto* made = new Protocol(std::string(name));
  t.byName.emplace(std::string(name), made);
  return *made;
}
} // namespace

// Protocols live for the process: the entry owns itself, so `protocolObject` can hand out references to it.
Protocol::Protocol(std::string name) : name_(std::move(name)), refined_(emptyList()), self_(this, [](Protocol*) {}) {}

std::vector<const Protocol*> Protocol::refinedProtocols() const {
  return *refined_.load(std::memory_order_acquire);
}

bool Protocol::conformsTo(const Protocol& other) const {
  if (this == &other)
    return true;
  // Walks the refinements depth-first. The walk ends because declareProtocol refuses any
  // refinement that would close a cycle.
  for (const Protocol* refined : *refined_.load(std::memory_order_acquire))
    if (refined->conformsTo(other))
      return true;
  return false;
}

Ref<Protocol> Protocol::protocolObject() const {
  return self_;
}

const Protocol& declareProtocol(std::string_view name, std::initializer_list<std::string_view> refines) {
  ProtocolTable& t = table();
  std::lock_guard guard(t.lock);
  Protocol& protocol = protocolLocked(t, name);
  if (refines.size() == 0)
    return protocol;
  auto list = std::make_unique<std::vector<const Protocol*>>(*protocol.refined_.load(std::memory_order_acquire));
  for (std::string_view refinedName : refines) {
    Protocol& refined = protocolLocked(t, refinedName);
    // Refusing when the new refinement already conforms to this protocol keeps the graph acyclic.
    // If A refines B, declaring that B refines A finds that A conforms to B and stops. A protocol
    // naming itself as a refinement stops the same way.
    if (refined.conformsTo(protocol))
      preconditionFailure(Format("Protocol %s cannot refine %s: %s already conforms to %s", protocol.name(),
                                 refined.name(), refined.name(), protocol.name()));
    if (std::find(list->begin(), list->end(), &refined) == list->end())
      list->push_back(&refined);
  }
  protocol.refined_.store(list.get(), std::memory_order_release);
  t.lists.push_back(std::move(list));
  return protocol;
}

const Protocol* protocolNamed(std::string_view name) {
  ProtocolTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second;
}
