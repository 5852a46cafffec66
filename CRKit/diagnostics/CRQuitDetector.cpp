#include "CRKit/diagnostics/CRQuitDetector.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/process/QuitSignal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

CR_DEFINE_CLASS(CRQuitDetector, Object)

namespace {

namespace fs = std::filesystem;

// Library/Application Support of the container, beside the Library/Preferences folder of the standard defaults.
fs::path applicationSupportDirectory() {
  return fs::path(NSUserDefaults::standardUserDefaultsPath()).parent_path().parent_path() / "Application Support";
}

} // namespace

std::string CRQuitDetector::markerPath() {
  return (applicationSupportDirectory() / CRQuitMarkerFileName).string();
}

bool CRQuitDetector::start() {
  const std::string path = markerPath();
  // Without the folder the handler's creat fails, and every quit would read as a kill at the next launch.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec)
    std::fprintf(stderr, "CRQuitDetector: cannot create %s: %s\n", fs::path(path).parent_path().c_str(),
                 ec.message().c_str());
  // The path is in place before the handler is, so a signal arriving at any point finds it.
  QuitSignal::setMarkerPath(path);
  QuitSignal::install();
  struct stat info {};
  const bool existed = ::stat(path.c_str(), &info) == 0;
  ::unlink(path.c_str());
  return existed;
}
