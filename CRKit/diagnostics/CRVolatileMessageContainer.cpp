/*
 * Keeps the most recent lines of text, up to a capacity fixed at construction, as a ring buffer
 * under one mutex. Until it is full, lines are appended; after that each new line overwrites the
 * slot at oldest_ and the index advances. Every reader walks from oldest_, so lines always come
 * out oldest first. A capacity of zero raises at construction.
 */
#include "CRKit/diagnostics/CRVolatileMessageContainer.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NSString.h"

#include <mutex>

CR_DEFINE_CLASS_WITH(CRVolatileMessageContainer, Object,
                     [](ClassInfo& c) { c.addProtocol(CRMessageContainerProtocol); })

namespace {
std::uint64_t checkedCapacity(std::uint64_t capacity) {
  if (capacity == 0)
    raiseParameterAssertion("capacity > 0", "-[CRVolatileMessageContainer initWithMaxNumberOfEntries:]",
                            "CRVolatileMessageContainer", __LINE__);
  return capacity;
}
} // namespace

CRVolatileMessageContainer::CRVolatileMessageContainer(std::uint64_t maxNumberOfEntries)
    : maxNumberOfEntries_(checkedCapacity(maxNumberOfEntries)) {}

Ref<CRVolatileMessageContainer>
CRVolatileMessageContainer::initWithMaxNumberOfEntries(std::uint64_t maxNumberOfEntries) {
  return std::make_shared<CRVolatileMessageContainer>(maxNumberOfEntries);
}

void CRVolatileMessageContainer::addMessage(std::string message) {
  std::lock_guard guard(lock_);
  if (lines_.size() < maxNumberOfEntries_) {
    lines_.push_back(std::move(message));
    return;
  }
  // The oldest line goes; the new one takes its slot and becomes the newest.
  lines_[oldest_] = std::move(message);
  // lines_ is full here, so its size equals the capacity and is never zero; with capacity 3,
  // [a,b,c] plus d becomes [d,b,c] with oldest_ 1, read as b, c, d.
  oldest_ = (oldest_ + 1) % lines_.size();
}

std::vector<std::string> CRVolatileMessageContainer::snapshot() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> lines;
  lines.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i)
    lines.push_back(lines_[(oldest_ + i) % lines_.size()]);
  return lines;
}

std::string CRVolatileMessageContainer::messageLog() const {
  std::lock_guard guard(lock_);
  std::size_t size = 0;
  for (const std::string& line : lines_)
    size += line.size() + 1;
  std::string log;
  log.reserve(size);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Separators go only between lines: there is no trailing newline, and an empty container gives
    // an empty text.
    if (i > 0)
      log += '\n';
    log += lines_[(oldest_ + i) % lines_.size()];
  }
  return log;
}

Ref<NSArray> CRVolatileMessageContainer::messages() const {
  // The text objects are made after the lock is released: only the copy of the lines needs it.
  std::vector<std::string> lines = snapshot();
  std::vector<Id> texts;
  texts.reserve(lines.size());
  for (std::string& line : lines)
    texts.push_back(Str(std::move(line)));
  return NSArray::arrayWithVector(std::move(texts));
}
