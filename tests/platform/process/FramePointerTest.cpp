// The main-thread watchdog samples a stack by walking the chain of saved frame pointers, so every build keeps
// them (-fno-omit-frame-pointer). This walks the chain of a known call depth the way the sampler does.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>

namespace {

struct StackBounds {
  std::uintptr_t low = 0, high = 0;
};

StackBounds currentStack() {
  pthread_attr_t attributes;
  void* base = nullptr;
  std::size_t size = 0;
  StackBounds bounds;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    bounds.low = reinterpret_cast<std::uintptr_t>(base);
    bounds.high = bounds.low + size;
  }
  return bounds;
}

// Follows saved frame pointers from the caller's frame while each stays inside the stack and moves outwards.
[[gnu::noinline]] int framesOnChain() {
  const StackBounds stack = currentStack();
  auto* frame = static_cast<std::uintptr_t*>(__builtin_frame_address(0));
  int frames = 0;
  while (frames < 1000) {
    const auto here = reinterpret_cast<std::uintptr_t>(frame);
    if (here < stack.low || here + 2 * sizeof(std::uintptr_t) > stack.high || here % sizeof(std::uintptr_t) != 0)
      break;
    const std::uintptr_t next = frame[0];
    if (next <= here || frame[1] == 0)
      break;
    ++frames;
    frame = reinterpret_cast<std::uintptr_t*>(next);
  }
  return frames;
}

// Calls itself `depth` times; the work after each call keeps the compiler from folding the recursion into a loop.
[[gnu::noinline]] int nested(int depth, volatile int* sink) {
  int frames = depth == 0 ? framesOnChain() : nested(depth - 1, sink);
  *sink = *sink + 1;
  asm volatile("" ::: "memory");
  return frames;
}

TEST(FramePointerTest, TheChainOfSavedFramePointersReachesThroughEveryCall) {
  volatile int sink = 0;
  const int shallow = nested(0, &sink);
  const int deep = nested(24, &sink);
  // Each of the 24 extra calls is one more link; without frame pointers the chain breaks at the first one.
  EXPECT_GE(deep - shallow, 24);
}

} // namespace
