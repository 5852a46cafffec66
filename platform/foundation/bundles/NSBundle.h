// NSBundle: a directory of an application's code and resources, laid out as the phone ships them:
//
//   App.appex/Info.plist                                  information dictionary (XML or binary property list)
//   App.appex/<resource files and folders>                resources shared by every language
//   App.appex/<language>.lproj/<Table>.strings            localized text tables, and localized resources
//
//   Ref<NSBundle> bundle = NSBundle::mainBundle();
//   bundle->bundleIdentifier();                                                  // "com.corvane.kiv.notifications"
//   bundle->localizedStringForKey("More Looks", nullptr, Str("LocalizableNotifications"));  // "Weitere Looks"
//   bundle->pathForResource("logo", "png");                                      // ".../App.appex/logo.png"
//
// The main bundle is the directory named by CR_MAIN_BUNDLE, otherwise the directory holding the running executable.
// `bundleWithPath` gives one object per directory for the life of the process (bundles are never destroyed), so
// tables parsed once serve every later lookup. A bundle reads its Info.plist and the list of its localizations when
// it is made; files added later are found by resource lookups but do not change these.
//
// Localization: the preferred languages of the simulated device are walked in order; for each the bundle's
// `.lproj` of the language with its region ("de-DE", also spelt "de_DE") and then of the language alone ("de") are
// tried, then the development region (CFBundleDevelopmentRegion), then "Base". A table is read from the first of
// these localizations that has a readable file of that name; a file that cannot be parsed counts as absent and is
// reported once on standard error with its path and the reason.
//
// All operations are safe from any thread. Nothing here throws for a missing or malformed file.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/text/NSString.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ClassInfo;

// Keys of the information dictionary that the platform names by constants.
inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kCFBundleNameKey = "CFBundleName";
inline constexpr const char* kCFBundleDevelopmentRegionKey = "CFBundleDevelopmentRegion";
inline constexpr const char* kCFBundleExecutableKey = "CFBundleExecutable";
inline constexpr const char* kCFBundleInfoDictionaryVersionKey = "CFBundleInfoDictionaryVersion";

class NSBundle : public Object {
  CR_OBJECT_CLASS(NSBundle, Object)

public:
  // The process's main bundle, made on first use.
  static Ref<NSBundle> mainBundle();
  // The bundle of an existing directory (relative paths are taken from the working directory); nullptr otherwise.
  static Ref<NSBundle> bundleWithPath(std::string_view path);
  // All code lives in one executable, so every class's bundle is the main bundle.
  static Ref<NSBundle> bundleForClass(const ClassInfo& cls);

  // Orders `localizations` (names of `.lproj` folders without the extension) for `preferences` (language tags),
  // by the rule above, keeping only names present in `localizations`. `developmentRegion` may be empty.
  static std::vector<std::string> preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                  const std::vector<std::string>& preferences,
                                                                  std::string_view developmentRegion = {});

  // The absolute path of the bundle's directory.
  Ref<NSString> bundlePath() const { return Str(path_); }
  // The Info.plist contents; an empty dictionary when the bundle has none or it cannot be read.
  Ref<NSDictionary> infoDictionary() const { return info_; }
  Id objectForInfoDictionaryKey(std::string_view key) const;
  // CFBundleIdentifier when it is a text, else nullptr.
  Ref<NSString> bundleIdentifier() const;
  // CFBundleDevelopmentRegion when it is a text, else nullptr.
  Ref<NSString> developmentLocalization() const;
  // Names of the bundle's `.lproj` folders, sorted.
  Ref<NSArray> localizations() const;
  // The bundle's localizations in the order lookups use them, best first (see above). A bundle without any
  // matching `.lproj` answers its development region alone, or an empty list when it has none.
  Ref<NSArray> preferredLocalizations() const;

  // The full path of the file `name` (with "." and `type` appended when `type` is not empty) in the bundle's
  // folder `subpath` (the top when empty), else in that folder of its localizations in preferred order; nullptr
  // when there is none.
  Ref<NSString> pathForResource(std::string_view name, std::string_view type, std::string_view subpath = {}) const;
  // The same lookup in one localization only.
  Ref<NSString> pathForResourceForLocalization(std::string_view name, std::string_view type, std::string_view subpath,
                                               std::string_view localization) const;

  // The text stored under `key` in the table `table` ("Localizable" when nullptr or empty) of the best
  // localization that has the table. A missing table or key gives `value`, or the key itself when `value` is
  // nullptr or empty.
  Ref<NSString> localizedStringForKey(std::string_view key, const Ref<NSString>& value,
                                      const Ref<NSString>& table) const;

  // "NSBundle </path> (loaded)" for the main bundle, "(not yet loaded)" for others.
  std::string description() const override;

  NSBundle(std::string path, bool isMain);

private:
  using Table = std::unordered_map<std::string, std::string>;
  // The parsed table at `file`; nullptr when it is absent or malformed.
  std::shared_ptr<const Table> tableAtPath(const std::string& file) const;
  const std::vector<std::string>& lookupOrder() const;

  std::string path_;
  bool isMain_;
  Ref<NSDictionary> info_;
  std::vector<std::string> localizations_;

  mutable std::once_flag lookupOrderOnce_;
  mutable std::vector<std::string> lookupOrder_;
  mutable std::mutex tablesLock_;
  mutable std::unordered_map<std::string, std::shared_ptr<const Table>> tables_;
};
