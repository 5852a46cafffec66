// PropertyAttributeString: reads the platform's property attribute text (PropertyInfo::attributes) back into its
// parts, for code that decides from a declaration how to treat a property (value objects skip computed properties and
// refuse weak ones).
//
//   auto attributes = parsePropertyAttributeString("T@\"NSString\",R,C,N,V_message");
//   attributes->type;         // "@"
//   attributes->typeClassName; // "NSString"
//   attributes->copy;         // true
//   attributes->ivar;         // "_message": backed by a stored field
//
// Contract: the text is "T<type>" followed by comma-separated codes: R (read-only), C (copy), & (strong), W (weak),
// N (non-atomic), D (dynamic), P (collectable), G<getter>, S<setter>, V<field>, t<old type>. A text without a type,
// with an unclosed class name or with an unknown code is malformed and gives nullptr.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct PropertyAttributeList {
  std::string type;          // the value's type code, "@" for objects
  std::string typeClassName; // the declared class of an object value, empty when none is named
  bool readonly = false;
  bool copy = false;
  bool strong = false;
  bool weak = false;
  bool nonatomic = false;
  bool dynamic = false;
  std::string getter;
  std::string setter;
  std::string ivar; // the backing field, empty for a computed property
};

// nullptr for a malformed text.
std::unique_ptr<PropertyAttributeList> parsePropertyAttributeString(std::string_view text);
