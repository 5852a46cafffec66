/*
 * Resolves a bundle directory once to an absolute, normalized path and reads its Info.plist and
 * `.lproj` names in the constructor. Every later query is answered from those two snapshots plus
 * the file system. The localization order is derived lazily, once per bundle, from the simulated
 * device's languages, and both resource and string lookups walk that order. Parsed strings tables
 * are cached per file path under a mutex, absent and malformed ones included, so each file is read
 * and reported at most once per bundle.
 */
#include "platform/foundation/bundles/NSBundle.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/bundles/StringsFile.h"
#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

CR_DEFINE_CLASS(NSBundle, Object)

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultTable = "Localizable";
// Tried after the development region, and only when the bundle has a folder of this name.
constexpr const char* kBaseLocalization = "Base";

// "de_DE" and "de-de" name the same localization as "de-DE".
std::string normalizedTag(std::string_view tag) {
  std::string out(tag);
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values; the
  // folding is ASCII-only, so for example "DE_de" gives "de-de".
  for (char& c : out)
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The localization of `localizations` that `tag` names, or nullptr.
const std::string* findLocalization(const std::vector<std::string>& localizations, std::string_view tag) {
  // Both sides are normalized, but the pointer returned names the folder's own spelling, so
  // callers build paths with the real directory name; when two folders normalize alike, the first
  // in the sorted list wins ("de-DE" sorts before "de_DE").
  const std::string wanted = normalizedTag(tag);
  for (const auto& name : localizations)
    if (normalizedTag(name) == wanted)
      return &name;
  return nullptr;
}

void appendUnique(std::vector<std::string>& list, const std::string& name) {
  // Keeps each name at its first, best-ranked position; later duplicates are dropped.
  if (std::find(list.begin(), list.end(), name) == list.end())
    list.push_back(name);
}

std::string absolutePath(std::string_view path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  // When the path cannot be made absolute, the text comes back as given, possibly relative.
  if (error)
    return std::string(path);
  // lexically_normal resolves "." and ".." without touching the disk, so symlinks are kept:
  // "./a/../b/" in "/x" becomes "/x/b/", and the loop below strips the slash to "/x/b", while the
  // root keeps its one "/".
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

std::string mainBundlePath() {
  // An empty CR_MAIN_BUNDLE counts as unset.
  if (const char* configured = std::getenv("CR_MAIN_BUNDLE"); configured && *configured)
    return absolutePath(configured);
  std::error_code error;
  // On Linux this link names the running binary; its parent folder becomes the bundle.
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "NSBundle: cannot locate the running executable (" << error.message()
              << "); the working directory serves as the main bundle\n";
    return absolutePath(".");
  }
  return absolutePath(executable.parent_path().string());
}

Ref<NSDictionary> readInfoDictionary(const std::string& bundlePath) {
  const std::string file = bundlePath + "/Info.plist";
  std::error_code error;
  // A missing Info.plist is normal and silent; an unreadable file or a root that is not a
  // dictionary is reported, and both cases give an empty dictionary.
  if (!fs::exists(file, error))
    return NSDictionary::dictionary();
  std::string reason;
  auto dictionary = as<NSDictionary>(PropertyList::readFile(file, &reason));
  if (!dictionary) {
    std::cerr << "NSBundle: cannot read " << file << ": "
              << (reason.empty() ? "the property list's root is no dictionary" : reason) << "\n";
    return NSDictionary::dictionary();
  }
  return dictionary;
}

std::vector<std::string> listLocalizations(const std::string& bundlePath) {
  std::vector<std::string> names;
  std::error_code error;
  // An error opening or advancing the iterator ends the scan quietly with the names found so far;
  // an entry whose type cannot be read is skipped, and stem drops only the last extension
  // ("de.lproj" gives "de").
  for (fs::directory_iterator it(bundlePath, error), end; !error && it != end; it.increment(error)) {
    const fs::path& entry = it->path();
    std::error_code typeError;
    if (entry.extension() == ".lproj" && it->is_directory(typeError))
      names.push_back(entry.stem().string());
  }
  // Sorting makes the result independent of the directory's listing order, so findLocalization and
  // localizations() answer the same way on every run.
  std::sort(names.begin(), names.end());
  return names;
}

Ref<NSArray> arrayOfTexts(const std::vector<std::string>& texts) {
  std::vector<Id> items;
  items.reserve(texts.size());
  for (const auto& text : texts)
    items.push_back(Str(text));
  return NSArray::arrayWithVector(std::move(items));
}

std::string joined(std::string_view base, std::string_view subpath) {
  std::string path(base);
  // An empty subpath adds nothing, so ("/b", "") gives "/b" rather than "/b/".
  if (!subpath.empty()) {
    path += '/';
    path += subpath;
  }
  return path;
}

} // namespace

NSBundle::NSBundle(std::string path, bool isMain)
    : path_(std::move(path)), isMain_(isMain), info_(readInfoDictionary(path_)),
      localizations_(listLocalizations(path_)) {}

Ref<NSBundle> NSBundle::mainBundle() {
  // The Ref is allocated and never deleted, so the main bundle stays valid during static
  // destruction; the local static makes first creation thread-safe.
  static const Ref<NSBundle>* main = [] {
    auto bundle = std::make_shared<NSBundle>(mainBundlePath(), true);
    return new Ref<NSBundle>(std::move(bundle));
  }();
  return *main;
}

Ref<NSBundle> NSBundle::bundleWithPath(std::string_view path) {
  if (path.empty())
    return nullptr;
  // Keys are absolute normalized paths, so "a", "./a" and "<cwd>/a/" share one bundle.
  const std::string absolute = absolutePath(path);
  std::error_code error;
  if (!fs::is_directory(absolute, error))
    return nullptr;
  auto main = mainBundle();
  // The main bundle is answered from its own static rather than the map, so its path gives the
  // very object mainBundle() returns.
  if (main->path_ == absolute)
    return main;
  static std::mutex* lock = new std::mutex;
  // Entries are never removed, so every bundle lives until the process ends.
  static auto* bundles = new std::map<std::string, Ref<NSBundle>>;
  std::lock_guard guard(*lock);
  auto& slot = (*bundles)[absolute];
  // Creation happens under the lock, so concurrent callers for one path receive one object.
  if (!slot)
    slot = std::make_shared<NSBundle>(absolute, false);
  return slot;
}

Ref<NSBundle> NSBundle::bundleForClass(const ClassInfo&) {
  return mainBundle();
}

std::vector<std::string> NSBundle::preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                   const std::vector<std::string>& preferences,
                                                                   std::string_view developmentRegion) {
  // With folders {"Base","de","en"}, preferences {"de-DE","en"} and region "en": "de-de" matches
  // nothing, "de" adds "de", "en" adds "en", the region is already present, and "Base" comes last,
  // giving {"de","en","Base"}.
  std::vector<std::string> order;
  for (const auto& preference : preferences) {
    // "zh-Hans-CN" tries "zh-Hans-CN", "zh-Hans", "zh": each step drops the last subtag.
    std::string tag = normalizedTag(preference);
    while (!tag.empty()) {
      if (const std::string* found = findLocalization(localizations, tag))
        appendUnique(order, *found);
      const auto dash = tag.rfind('-');
      // Cuts at the last dash; a tag without one becomes empty and ends the loop.
      tag.resize(dash == std::string::npos ? 0 : dash);
    }
  }
  if (!developmentRegion.empty())
    if (const std::string* found = findLocalization(localizations, developmentRegion))
      appendUnique(order, *found);
  if (const std::string* found = findLocalization(localizations, kBaseLocalization))
    appendUnique(order, *found);
  return order;
}

const std::vector<std::string>& NSBundle::lookupOrder() const {
  // Computed once per bundle; later changes to the device's preferred languages do not reach this
  // bundle.
  std::call_once(lookupOrderOnce_, [this] {
    auto region = developmentLocalization();
    lookupOrder_ = preferredLocalizationsFromArray(localizations_, SimulatedDevice::current().preferredLanguages,
                                                   region ? std::string_view(region->string()) : std::string_view());
  });
  return lookupOrder_;
}

Id NSBundle::objectForInfoDictionaryKey(std::string_view key) const {
  return info_->objectForKey(key);
}

Ref<NSString> NSBundle::bundleIdentifier() const {
  return as<NSString>(objectForInfoDictionaryKey(kCFBundleIdentifierKey));
}

Ref<NSString> NSBundle::developmentLocalization() const {
  return as<NSString>(objectForInfoDictionaryKey(kCFBundleDevelopmentRegionKey));
}

Ref<NSArray> NSBundle::localizations() const {
  return arrayOfTexts(localizations_);
}

Ref<NSArray> NSBundle::preferredLocalizations() const {
  const auto& order = lookupOrder();
  if (!order.empty())
    return arrayOfTexts(order);
  // The development region is answered as text even though the bundle has no folder of that name.
  if (auto region = developmentLocalization(); region && !region->empty())
    return NSArray::arrayWithObjects({region});
  return NSArray::array();
}

Ref<NSString> NSBundle::pathForResourceForLocalization(std::string_view name, std::string_view type,
                                                       std::string_view subpath, std::string_view localization) const {
  if (name.empty())
    return nullptr;
  std::string file(name);
  // A leading "." is dropped, so "png" and ".png" both give "logo.png".
  if (!type.empty() && type.front() == '.')
    type.remove_prefix(1);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  // For localization "de" and subpath "img" the candidate is "<bundle>/de.lproj/img/logo.png"; an
  // empty localization searches the top folder.
  std::string folder = localization.empty() ? path_ : path_ + "/" + std::string(localization) + ".lproj";
  const std::string candidate = joined(joined(folder, subpath), file);
  std::error_code error;
  // Only existence is checked, so a directory of that name matches too.
  return fs::exists(candidate, error) ? Str(candidate) : nullptr;
}

Ref<NSString> NSBundle::pathForResource(std::string_view name, std::string_view type, std::string_view subpath) const {
  // The unlocalized folder comes first, so a top-level file shadows localized copies of the same
  // name.
  if (auto path = pathForResourceForLocalization(name, type, subpath, {}))
    return path;
  for (const auto& localization : lookupOrder())
    if (auto path = pathForResourceForLocalization(name, type, subpath, localization))
      return path;
  return nullptr;
}

std::shared_ptr<const NSBundle::Table> NSBundle::tableAtPath(const std::string& file) const {
  // The lock is held through reading and parsing, so two threads asking for one file parse it
  // once.
  std::lock_guard guard(tablesLock_);
  if (auto cached = tables_.find(file); cached != tables_.end())
    return cached->second;
  std::shared_ptr<const Table> table;
  std::error_code error;
  if (fs::is_regular_file(file, error)) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that failed, for example one that could not be opened, is reported and the table is
    // cached as absent.
    if (!in.good() && !in.eof()) {
      std::cerr << "NSBundle: cannot read the strings table " << file << "\n";
    } else {
      auto parsed = StringsFile::parse(bytes);
      if (parsed.table)
        table = std::make_shared<const Table>(std::move(*parsed.table));
      else
        std::cerr << "NSBundle: ignoring the malformed strings table " << file << ": " << parsed.error << "\n";
    }
  }
  // Absent and malformed tables are cached as nullptr too, so their messages appear once and later
  // lookups skip the disk.
  tables_.emplace(file, table);
  return table;
}

Ref<NSString> NSBundle::localizedStringForKey(std::string_view key, const Ref<NSString>& value,
                                              const Ref<NSString>& table) const {
  const std::string tableName = table && !table->empty() ? table->string() : kDefaultTable;
  for (const auto& localization : lookupOrder()) {
    auto strings = tableAtPath(path_ + "/" + localization + ".lproj/" + tableName + ".strings");
    if (!strings)
      continue;
    if (auto found = strings->find(std::string(key)); found != strings->end())
      return Str(found->second);
    // The first localization that has the table decides: a key missing there gives the fallback
    // instead of trying later localizations.
    break;
  }
  if (value && !value->empty())
    return value;
  // With no usable table or key and no value, the key is answered: key "More Looks" gives "More
  // Looks".
  return Str(std::string(key));
}

std::string NSBundle::description() const {
  // The status word depends only on whether this is the main bundle.
  return Format("NSBundle <%s> (%s)", path_, isMain_ ? "loaded" : "not yet loaded");
}
