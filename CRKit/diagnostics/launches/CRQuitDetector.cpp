#include "CRKit/diagnostics/launches/CRQuitDetector.h"

#include "platform/foundation/bundles/NSPathUtilities.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/process/QuitSignal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

CR_DEFINE_CLASS(CRQuitDetector, Object)

namespace fs = std::filesystem;

std::string CRQuitDetector::markerPath() {
  // The application support directory of the kit's well-known directories, taken from the platform as they are:
  // diagnostics sit below the kit's data layer.
  return stringByAppendingPathComponent(userDirectoryPath(NSApplicationSupportDirectory), CRQuitMarkerFileName);
}

bool CRQuitDetector::start() {
  const std::string path = markerPath();
  // Without the folder the handler's creat fails, and every quit would read as a kill at the next launch. The
  // directory lookup creates it once per process; it may have been removed since.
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
