// OutputCapture: what this process writes to standard error (or to another descriptor, such as standard output)
// while the capture lives, through C stdio, C++ streams or the descriptor itself. Captures nest: an inner one
// takes what is written during its life, and the outer one what comes before and after.
//
//   OutputCapture errors;                         // standard error
//   NSLog("...");
//   EXPECT_EQ(errors.finish(), "...\n");
//   OutputCapture output(STDOUT_FILENO);
#pragma once

#include <unistd.h>

#include <string>

class OutputCapture {
public:
  explicit OutputCapture(int fd = STDERR_FILENO);
  // Ends the capture if finish has not.
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Ends the capture, puts the descriptor back and returns what was written; later calls return the same text.
  std::string finish();

private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
  bool finished_ = false;
  std::string text_;
};
