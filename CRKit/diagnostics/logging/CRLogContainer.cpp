/*
 * Turns the two-argument content callback into a result. Content that is present wins even beside
 * an error, an error alone becomes a failure, and a callback with neither stops the process with
 * the fixed failure text.
 */
#include "CRKit/diagnostics/logging/CRLogContainer.h"

#include "platform/foundation/runtime/Precondition.h"

namespace {
// The source and line that this failure has always been reported with.
constexpr const char* kNeitherContentNorErrorFailure =
    "CRKit/CRLogContainerProtocol:13: Fatal error: CRLogContainerProtocol called completion block with nil for both "
    "content and error.";
} // namespace

void CRLogContainer::content(const ResultCompletion& completion) {
  contentWithCompletion([completion](const std::optional<std::string>& content, const Ref<Error>& error) {
    if (content)
      completion(CRLogContainerResult::success(*content));
    else if (error)
      completion(CRLogContainerResult::failure(error));
    else
      preconditionFailure(kNeitherContentNorErrorFailure);
  });
}
