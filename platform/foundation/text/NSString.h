// NSString: an immutable text, stored as UTF-8.
//
// Lengths and indexes that the platform counts in UTF-16 units are offered as `length()`; everything else works on
// the UTF-8 bytes. Equal texts are equal objects with equal hashes.
//
//   Ref<NSString> title = Str("More Looks");
//   Format("%@", title);  // "More Looks"
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <atomic>
#include <string>
#include <string_view>

class NSString : public Object {
  CR_OBJECT_CLASS(NSString, Object)

public:
  explicit NSString(std::string utf8 = {}) : text_(std::move(utf8)) {}
  static Ref<NSString> stringWithString(std::string utf8) { return std::make_shared<NSString>(std::move(utf8)); }

  const std::string& string() const { return text_; }
  const char* UTF8String() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  // The number of UTF-16 code units, as the platform counts a text's length.
  std::size_t length() const;
  bool isEqualToString(std::string_view other) const { return text_ == other; }

  bool isEqual(const Object* other) const override;
  // Computed once: a long text used as a key of many dictionaries (a shared key of a decoded property list) must not
  // be read again at every lookup.
  std::size_t hash() const override;
  std::string description() const override { return text_; }
  // The form a text takes inside a list, dictionary or set description: quoted and escaped unless it consists of
  // letters, digits and the characters "_$./:-" only.
  std::string quotedDescription() const;

private:
  std::string text_;
  mutable std::atomic<std::size_t> hash_{0};
  mutable std::atomic<bool> hashed_{false};
};

inline Ref<NSString> Str(std::string utf8) {
  return std::make_shared<NSString>(std::move(utf8));
}
