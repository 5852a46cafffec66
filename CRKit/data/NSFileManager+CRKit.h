// NSFileManager+CRKit: the application's well-known directories (documents, caches, application support, library),
// each the first result of the platform's directory search in the user domain with "~" expanded.
//
//   Ref<NSString> documents = cr_documentsDirectory();     // "<container>/Documents"
//   auto marker = stringByAppendingPathComponent(cr_applicationSupportDirectory()->string(), "intentional_quit");
//
// Contract: each directory is looked up on its first call, exactly once even when first calls race, and the same
// text is returned for the life of the process (moving CR_CONTAINER_DIR afterwards changes nothing). The directory
// exists after the lookup unless the file system refused it (see NSPathUtilities.h). Safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"

Ref<NSString> cr_documentsDirectory();
Ref<NSString> cr_cachesDirectory();
Ref<NSString> cr_applicationSupportDirectory();
Ref<NSString> cr_libraryDirectory();
