// URLRequest: the description of one HTTP request, as the platform's request value: the URL, the method, the header
// fields and the body. It only describes; nothing here sends anything.
//
//   URLRequest request(NSURL::URLWithString("https://api.example.com/looks"));
//   request.setHTTPMethod("POST");
//   request.setValueForHTTPHeaderField("application/json", "Content-Type");
//   request.setHTTPBody(NSData::dataWithBytes(body.data(), body.size()));
//   request.valueForHTTPHeaderField("content-type");  // "application/json": names match without regard to case
//
// Contract:
// - A value type: copies are independent (the body object is immutable and shared).
// - The method is "GET" until set; setting an empty method sets "GET" again.
// - Header fields keep the spelling of the name that first set them and the order in which they were first set.
//   Names compare without regard to ASCII case: setting a field that exists replaces its value in place, adding
//   joins the new value to the old with ",", and a field set to no value is removed.
// - Not synchronised: one request is changed by one thread at a time.
#pragma once

#include "platform/foundation/url/NSURL.h"
#include "platform/foundation/values/NSData.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class URLRequest {
public:
  using HeaderField = std::pair<std::string, std::string>;

  URLRequest() = default;
  explicit URLRequest(Ref<NSURL> url) : url_(std::move(url)) {}

  const Ref<NSURL>& URL() const { return url_; }
  void setURL(Ref<NSURL> url) { url_ = std::move(url); }

  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method);

  // The fields in the order they were first set, names spelt as then.
  const std::vector<HeaderField>& allHTTPHeaderFields() const { return headers_; }
  // Replaces every field.
  void setAllHTTPHeaderFields(std::vector<HeaderField> fields);
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // No value removes the field.
  void setValueForHTTPHeaderField(std::optional<std::string> value, std::string_view field);
  void addValueForHTTPHeaderField(std::string_view value, std::string_view field);

  const Ref<NSData>& httpBody() const { return body_; }
  void setHTTPBody(Ref<NSData> body) { body_ = std::move(body); }

private:
  std::vector<HeaderField>::iterator findField(std::string_view field);
  std::vector<HeaderField>::const_iterator findField(std::string_view field) const;

  Ref<NSURL> url_;
  std::string method_ = "GET";
  std::vector<HeaderField> headers_;
  Ref<NSData> body_;
};
