// The simulated device of the date and log-line tests: a time zone half an hour off whole hours, and a German
// user locale that the kit's formatters must ignore. Set at load time, before anything can make the shared
// formatter.
#include <cstdlib>

namespace {
const bool kEnvironmentSet = [] {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  return true;
}();
} // namespace
