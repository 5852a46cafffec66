#include "CRKit/data/NSFileManager+CRKit.h"

#include "platform/foundation/bundles/NSPathUtilities.h"

namespace {

Ref<NSString> firstUserDirectory(NSSearchPathDirectory directory) {
  return Str(userDirectoryPath(directory));
}

} // namespace

// Never destroyed: code running at exit (a quit marker written from an exit handler) may still ask.
Ref<NSString> cr_documentsDirectory() {
  static const auto* const directory = new Ref<NSString>(firstUserDirectory(NSDocumentDirectory));
  return *directory;
}

Ref<NSString> cr_cachesDirectory() {
  static const auto* const directory = new Ref<NSString>(firstUserDirectory(NSCachesDirectory));
  return *directory;
}

Ref<NSString> cr_applicationSupportDirectory() {
  static const auto* const directory = new Ref<NSString>(firstUserDirectory(NSApplicationSupportDirectory));
  return *directory;
}

Ref<NSString> cr_libraryDirectory() {
  static const auto* const directory = new Ref<NSString>(firstUserDirectory(NSLibraryDirectory));
  return *directory;
}
