// CRLogContainer: the interface of a source of accumulated log text, and its result form.
//
//   logger->contentWithCompletion([](const std::optional<std::string>& content, const Ref<Error>& error) { ... });
//   logger->content([](const CRLogContainerResult& result) {
//     if (result.isSuccess()) attachToReport(result.content());
//   });
//
// Contract:
// - `contentWithCompletion` calls its callback with the content, an error, or both; an implementation that hands
//   over neither breaks this interface. `contentWithError` returns the content, or nothing with the error set.
// - The result form `content` passes on success with the content whenever content is present (even beside an
//   error), failure with the error when only an error is present. A callback with neither stops the process with
//   "CRLogContainerProtocol called completion block with nil for both content and error.": that is a broken
//   implementation, not a run-time failure.
// - `content` calls `completion` on whatever thread, and as many times, as the implementation calls its callback.
#pragma once

#include "platform/foundation/values/Error.h"

#include <functional>
#include <optional>
#include <string>

// Success carrying the content text, or failure carrying an error.
class CRLogContainerResult {
public:
  static CRLogContainerResult success(std::string content) { return CRLogContainerResult(std::move(content), {}); }
  static CRLogContainerResult failure(Ref<Error> error) { return CRLogContainerResult({}, std::move(error)); }

  bool isSuccess() const { return !error_; }
  // The content of a success; "" for a failure.
  const std::string& content() const { return content_; }
  // The error of a failure; nullptr for a success.
  const Ref<Error>& error() const { return error_; }

private:
  CRLogContainerResult(std::string content, Ref<Error> error)
      : content_(std::move(content)), error_(std::move(error)) {}
  std::string content_;
  Ref<Error> error_;
};

class CRLogContainer {
public:
  using Completion = std::function<void(const std::optional<std::string>& content, const Ref<Error>& error)>;
  using ResultCompletion = std::function<void(const CRLogContainerResult& result)>;

  virtual ~CRLogContainer() = default;

  virtual void contentWithCompletion(const Completion& completion) = 0;
  virtual std::optional<std::string> contentWithError(Ref<Error>* error) = 0;

  // The result form of `contentWithCompletion`.
  void content(const ResultCompletion& completion);
};

inline constexpr const char* CRLogContainerProtocol = "CRLogContainer";
