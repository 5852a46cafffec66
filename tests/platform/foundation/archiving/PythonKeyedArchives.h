// Keyed archives of URLs and paths written and read by Python's plistlib, a reader and writer that are not ours: the
// archives that our coders make must read there as the platform's layout, and archives that plistlib makes (also
// broken ones) must decode here as the platform would decode them.
#pragma once

#include "platform/foundation/values/NSData.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_archives {

// argv: output file, form, text [, base text]. Forms: url, based-url, url-without-text, url-number-text,
// url-text-base, path, path-without-url, path-text-url.
inline const char* kWriteScript = R"PY(
import plistlib, sys
out, form, text = sys.argv[1], sys.argv[2], sys.argv[3]
U = plistlib.UID
url_class = {'$classname': 'NSURL', '$classes': ['NSURL', 'NSObject']}
path_class = {'$classname': 'CRPath', '$classes': ['CRPath', 'NSObject']}
if form == 'url':
    objects = ['$null', {'NS.base': U(0), 'NS.relative': U(2), '$class': U(3)}, text, url_class]
elif form == 'based-url':
    objects = ['$null', {'NS.base': U(4), 'NS.relative': U(2), '$class': U(3)}, text, url_class,
               {'NS.base': U(0), 'NS.relative': U(5), '$class': U(3)}, sys.argv[4]]
elif form == 'url-without-text':
    objects = ['$null', {'NS.base': U(0), '$class': U(2)}, url_class]
elif form == 'url-number-text':
    objects = ['$null', {'NS.base': U(0), 'NS.relative': U(2), '$class': U(3)}, 42, url_class]
elif form == 'url-text-base':
    objects = ['$null', {'NS.base': U(2), 'NS.relative': U(2), '$class': U(3)}, text, url_class]
elif form == 'path':
    objects = ['$null', {'relativeURL': U(2), '$class': U(5)},
               {'NS.base': U(0), 'NS.relative': U(3), '$class': U(4)}, text, url_class, path_class]
elif form == 'path-without-url':
    objects = ['$null', {'$class': U(2)}, path_class]
elif form == 'path-text-url':
    objects = ['$null', {'relativeURL': U(2), '$class': U(3)}, text, path_class]
else:
    raise SystemExit('unknown form ' + form)
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': U(1)}, '$objects': objects}
with open(out, 'wb') as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
)PY";

// Prints, one per line: archiver, version, the root's class, (for a path: the URL's class,) whether the URL's
// NS.base is the absent object, and the URL's NS.relative text.
inline const char* kReadScript = R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
objects = archive['$objects']
def at(uid): return objects[uid.data]
def class_of(o): return at(o['$class'])['$classname']
root = at(archive['$top']['root'])
lines = [archive['$archiver'], str(archive['$version']), class_of(root)]
if class_of(root) == 'CRPath':
    root = at(root['relativeURL'])
    lines.append(class_of(root))
lines.append('absent base' if root['NS.base'].data == 0 else 'base')
lines.append(at(root['NS.relative']))
print('\n'.join(lines))
)PY";

// The archive that plistlib writes for `form`; nullptr when Python fails.
inline Ref<NSData> archiveWrittenByPython(const std::string& form, const std::string& text,
                                          const std::string& base = {}) {
  TemporaryFolder folder("archive-test");
  const std::string out = folder / "archive.plist";
  std::vector<std::string> arguments{"/usr/bin/python3", "-c", kWriteScript, out, form, text};
  if (!base.empty())
    arguments.push_back(base);
  if (runProcess(arguments).exitStatus != 0)
    return nullptr;
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return NSData::dataWithBytes(bytes.data(), bytes.size());
}

// What plistlib reads from an archive (kReadScript's lines), or its error output.
inline ProcessResult readByPython(const Ref<NSData>& archive) {
  TemporaryFolder folder("archive-test");
  const std::string path = folder / "archive.plist";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive->bytes()), archive->length());
  return runProcess({"/usr/bin/python3", "-c", kReadScript, path});
}

} // namespace testing_archives
