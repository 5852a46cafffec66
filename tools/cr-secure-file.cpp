// cr-secure-file: makes and reads the application's secure files (raw DEFLATE combined with the secure-file key
// by cyclic XOR), with the key setting that the kit reads at run time.
//
//   cr-secure-file --bundle build/release/KivNotificationsContent.appex -e -i filters.json -o filters.secure
#include "CRKit/data/CRCyclicXor.h"
#include "CRKit/data/CRSecureFile.h"
#include "CRKit/data/NSData+Compression.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/files/AtomicFileWriter.h"
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/runtime/Format.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: cr-secure-file [--bundle DIR] (-e|-d) -i IN -o OUT [-f]\n"
    "\n"
    "Makes a secure file of IN (-e) or reads the secure file IN (-d), writing OUT.\n"
    "The key is the one the application reads: the environment variable CR_SECURE_FILE_KEY when set, otherwise\n"
    "the key CRSecureFileKey of the main bundle's Info.plist. --bundle DIR names that bundle (for instance\n"
    "build/release/KivNotificationsContent.appex); without it the main bundle is CR_MAIN_BUNDLE's or the tool's\n"
    "own folder. OUT is written through a temporary file and renamed into place on success (a device or pipe OUT\n"
    "is written directly); an existing OUT is left alone unless -f is given. Exit status: 0 on success, 1 for a\n"
    "failure (unreadable or invalid input, a missing or invalid key, a write error), 2 for bad arguments.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "cr-secure-file: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "cr-secure-file: %s\n", message.c_str());
  return 1;
}

// Gives the kit's own description of the error when it has one, followed by the error's formatted
// form; otherwise only the formatted form.
std::string describe(const Ref<Error>& error) {
  if (auto text = cr_errorDescription(error))
    return text->string() + " (" + Format("%@", error) + ")";
  return Format("%@", error);
}

// Writes OUT whole or not at all. A device or pipe OUT (/dev/stdout) is written as it is, never replaced.
bool writeOutput(const std::string& path, const NSData& bytes, bool force, std::string* reason) {
  Ref<Error> error;
  // A new file gets mode 0644; replaceExisting follows -f, so without -f an existing OUT fails
  // with NSFileWriteFileExistsError and gets the hint below, and a device or pipe is written in
  // place.
  const AtomicWriteOptions options{.mode = 0644, .replaceExisting = force, .writeSpecialFilesInPlace = true};
  if (writeFileAtomically(path, {bytes.bytes(), bytes.length()}, options, &error))
    return true;
  *reason = error->localizedDescription();
  if (error->code() == NSFileWriteFileExistsError)
    *reason += "; give -f to replace it";
  return false;
}

} // namespace

int main(int argc, char** argv) {
  std::string inPath, outPath, bundlePath;
  int mode = -1;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc)
        return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-e" || arg == "-d") {
      // A second -e or -d is refused, even when it repeats the first one.
      if (mode != -1)
        return usageError("give one of -e and -d");
      // mode 0 makes a secure file and mode 1 reads one.
      mode = arg == "-e" ? 0 : 1;
    } else if (arg == "-f") {
      force = true;
    } else if (arg == "-i") {
      if (!value(inPath))
        return usageError("-i needs a path");
    } else if (arg == "-o") {
      if (!value(outPath))
        return usageError("-o needs a path");
    } else if (arg == "--bundle") {
      if (!value(bundlePath))
        return usageError("--bundle needs a folder");
    } else {
      return usageError("unknown argument " + arg);
    }
  }
  if (mode == -1 || inPath.empty() || outPath.empty())
    return usageError("give -e or -d, -i IN and -o OUT");
  std::error_code ignored;
  // equivalent reports whether both paths reach the same file; when it fails, for example because
  // OUT does not exist yet, the result is false and the paths count as different.
  if (std::filesystem::equivalent(inPath, outPath, ignored))
    return usageError("IN and OUT are the same file");
  if (!bundlePath.empty()) {
    // The bundle must be a directory; with --bundle it is checked before anything else is read.
    if (!std::filesystem::is_directory(bundlePath, ignored))
      return failure("no bundle folder at " + bundlePath);
    // The main bundle is made on first use, so this decides where the key setting is read from.
    ::setenv("CR_MAIN_BUNDLE", bundlePath.c_str(), 1);
  }

  Ref<Error> error;
  Ref<NSData> output;
  if (mode == 1) {
    // Reading goes through CRSecureFile, which gets the key and reverses the compression and XOR
    // itself.
    output = CRSecureFile::dataWithFilePath(inPath, &error);
  } else {
    // Each step runs only if the one before produced data, so error holds the first failure: the
    // key, then reading IN, then compressing.
    Ref<NSData> key = CRSecureFile::key(&error);
    Ref<NSData> plain = key ? dataWithContentsOfFile(inPath, 0, &error) : nullptr;
    Ref<NSData> compressed = plain ? cr_compressWithCompressionType(*plain, CRCompressionTypeZLIB, &error) : nullptr;
    if (compressed)
      output = CRCyclicXor(*compressed, *key);
  }
  // A null output means one of the steps above failed and set error, which is described along with
  // the input path.
  if (!output)
    return failure(inPath + ": " + describe(error));
  std::string reason;
  // The output is written only after the whole result exists in memory, so a failure before this
  // point never touches OUT.
  if (!writeOutput(outPath, *output, force, &reason))
    return failure(reason);
  return 0;
}
