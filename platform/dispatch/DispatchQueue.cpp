#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/RunLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
class SerialQueue final : public DispatchQueue {
public:
  explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)), state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_] { run(*state); });
  }
  ~SerialQueue() override {
    {
      std::lock_guard guard(state_->lock);
      state_->stopping = true;
    }
    state_->wakeUp.notify_all();
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach(); // the worker owns the state too and ends once the queue is empty
    else
      worker_.join();
  }
  void async(dispatch_block_t block) override {
    if (!block)
      return;
    {
      std::lock_guard guard(state_->lock);
      state_->blocks.push_back(std::move(block));
    }
    state_->wakeUp.notify_one();
  }

private:
  struct State {
    std::mutex lock;
    std::condition_variable wakeUp;
    std::deque<dispatch_block_t> blocks;
    bool stopping = false;
  };
  static void run(State& state) {
    while (true) {
      dispatch_block_t block;
      {
        std::unique_lock guard(state.lock);
        state.wakeUp.wait(guard, [&] { return state.stopping || !state.blocks.empty(); });
        if (state.blocks.empty())
          return;
        block = std::move(state.blocks.front());
        state.blocks.pop_front();
      }
      block();
    }
  }
  std::shared_ptr<State> state_;
  std::thread worker_;
};
} // namespace

dispatch_queue_t dispatch_queue_create(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

const dispatch_queue_t& dispatch_get_main_queue() {
  static const auto* queue = new dispatch_queue_t(std::make_shared<MainQueue>());
  return *queue;
}

bool isMainThread() {
  // Linux gives the initial thread the process id as its thread id, so no thread has to register itself first.
  static const pid_t process = getpid();
  return static_cast<pid_t>(syscall(SYS_gettid)) == process;
}
