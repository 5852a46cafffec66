/*
 * Interns selector names in one process-wide set under a lock. Each Selector keeps the address of
 * its set entry, so equal names share one pointer.
 */
#include "platform/foundation/runtime/Selector.h"

#include <mutex>
#include <unordered_set>

namespace {
struct SelectorTable {
  std::mutex lock;
  // Node-based, so the interned texts never move.
  std::unordered_set<std::string> names;
};
SelectorTable& table() {
  static SelectorTable* shared = new SelectorTable();
  return *shared;
}
} // namespace

Selector::Selector(std::string_view name) {
  SelectorTable& t = table();
  std::lock_guard guard(t.lock);
  name_ = &*t.names.emplace(name).first;
}
