#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {
class MainQueue final : public DispatchQueue {
public:
  MainQueue() : DispatchQueue("com.apple.main-thread") {}
  void async(dispatch_block_t block) override {
    if (block)
      MainRunLoop::shared().enqueue(std::move(block));
  }
};
} // namespace

const dispatch_queue_t& dispatch_get_main_queue() {
  static const auto* queue = new dispatch_queue_t(std::make_shared<MainQueue>());
  return *queue;
}

bool isMainThread() {
  // Linux gives the initial thread the process id as its thread id, so no thread has to register itself first.
  static const pid_t process = getpid();
  return static_cast<pid_t>(syscall(SYS_gettid)) == process;
}
