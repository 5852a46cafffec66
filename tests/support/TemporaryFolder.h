// TemporaryFolder: a fresh private directory (mode 0700, from mkdtemp) for the life of a test, removed with
// everything in it afterwards. Every test that needs a scratch directory takes one of these, so that parallel runs
// and re-runs never meet in a shared, fixed-name folder.
//
//   TemporaryFolder folder("defaults-test");     // <tmp>/defaults-test.XXXXXX
//   auto store = folder / "store.plist";         // a std::filesystem::path
//   std::string log = folder.file("log.txt");    // the same as text
//   auto input = folder.write("in.json", "{}");  // the file's path
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TemporaryFolder {
public:
  explicit TemporaryFolder(std::string_view prefix = "crkit-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  std::string file(const std::filesystem::path& name) const { return (path_ / name).string(); }

  // Writes `contents` to the file `name` in the folder (made with its parent folders); the file's path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view contents) const;

private:
  std::filesystem::path path_;
};
