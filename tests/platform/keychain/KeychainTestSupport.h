// Shared pieces of the keychain tests: the test application's bundle (its entitlements), a fresh store folder per
// test, and reading the store's files the way an outsider would.
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The test application's groups, as its Info.plist in tests/data/keychain/KeychainTests.appex lists them.
inline constexpr const char* kTestPrefix = "TEAM123456.";
inline constexpr const char* kTestBundleIdentifier = "com.corvane.kiv.keychaintests";
inline constexpr const char* kTestSharedGroup = "TEAM123456.com.corvane.shared";
inline constexpr const char* kTestExtraGroup = "TEAM123456.com.corvane.kiv.extra";
inline constexpr const char* kTestPrivateGroup = "TEAM123456.com.corvane.kiv.keychaintests";
inline constexpr const char* kForeignGroup = "OTHERTEAM1.com.corvane.shared";

inline std::string keychainTestBundle() {
  return std::string(CR_SOURCE_DIR) + "/tests/data/keychain/KeychainTests.appex";
}

// Points the process's main bundle at the test application; called at load time, before anything reads the main
// bundle.
inline bool useKeychainTestBundle() {
  ::setenv("CR_MAIN_BUNDLE", keychainTestBundle().c_str(), 0);
  return true;
}

// A fresh, empty store folder for each test (its parent is a private temporary folder), removed afterwards.
class KeychainFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    scratch_.emplace("crkit-keychain");
    root_ = scratch_->string();
    folder_ = root_ + "/store";
    ::setenv("CR_KEYCHAIN_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { scratch_.reset(); }

  std::string file(const std::string& name) const { return folder_ + "/" + name; }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The bytes of every file in the store's folder, as `strings` would scan them.
  std::string everyFileContent() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      all += readAll(entry.path().string());
    return all;
  }
  static unsigned mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xffff;
  }

  std::optional<TemporaryFolder> scratch_;
  std::string root_;
  std::string folder_;
};
