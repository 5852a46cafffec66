/*
 * Carries a per-thread queue for the next task made on this thread, and answers current-task and
 * cancellation queries from the running task's core.
 */
#include "platform/concurrency/Task.h"

namespace detail {
namespace {
thread_local dispatch_queue_t tNextExecutor;
} // namespace

dispatch_queue_t takeNextTaskExecutor() {
  dispatch_queue_t queue = std::move(tNextExecutor);
  // Reset so that the queue serves one task only; later tasks get the global queue.
  tNextExecutor = nullptr;
  return queue ? queue : dispatch_get_global_queue();
}

void setNextTaskExecutor(dispatch_queue_t queue) {
  tNextExecutor = std::move(queue);
}
} // namespace detail

TaskHandle currentTask() {
  detail::TaskCore* core = detail::TaskCore::current();
  return core ? TaskHandle(core->shared_from_this()) : TaskHandle();
}

bool isTaskCancelled() {
  detail::TaskCore* core = detail::TaskCore::current();
  return core && core->isCancelled();
}

void checkCancellation() {
  if (isTaskCancelled())
    throw CancellationError();
}
