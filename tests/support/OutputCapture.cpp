#include "tests/support/OutputCapture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

// What C stdio and the C++ streams hold back is written before the descriptor is switched, so it lands where it
// was meant to.
void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

} // namespace

OutputCapture::OutputCapture(int fd) : fd_(fd) {
  flushAll();
  char name[] = "/tmp/output-capture-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0)
    throw std::runtime_error("mkstemp failed for an output capture");
  ::unlink(name);
  saved_ = ::dup(fd_);
  ::dup2(file_, fd_);
}

OutputCapture::~OutputCapture() {
  finish();
}

std::string OutputCapture::finish() {
  if (finished_)
    return text_;
  finished_ = true;
  flushAll();
  ::dup2(saved_, fd_);
  ::close(saved_);
  char buffer[4096];
  for (ssize_t n; (n = ::pread(file_, buffer, sizeof buffer, static_cast<off_t>(text_.size()))) > 0;)
    text_.append(buffer, static_cast<std::size_t>(n));
  ::close(file_);
  return text_;
}
