// A durable user-defaults change (the whole store written to a flushed temporary file and renamed over the old one)
// against what a user would pick for durable small values instead: an SQLite row update in WAL mode with
// synchronous=FULL, which flushes its log on every commit. Both stores hold the kill detector's record plus some
// settings. The stores live in a folder made in the working directory: a tmpfs folder would make the flushes free.
#include "platform/foundation/bundles/NSUserDefaults.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 24;

class BenchFolder {
public:
  BenchFolder() {
    std::string pattern = (fs::current_path() / "bench-defaults.XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path_.empty())
      fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

void BM_UserDefaultsDurableSet(benchmark::State& state) {
  BenchFolder folder;
  auto defaults = NSUserDefaults::defaultsWithPath((folder.path() / "app.plist").string());
  for (int k = 0; k < kKeys; ++k)
    defaults->setObject(Str("value of setting " + std::to_string(k)), "setting" + std::to_string(k));
  bool flag = false;
  for (auto _ : state) {
    flag = !flag;
    defaults->setBool(flag, "CRAppWasInBackgroundKey");
  }
  if (!defaults->synchronize())
    state.SkipWithError("the store could not be written");
}
BENCHMARK(BM_UserDefaultsDurableSet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SQLiteDurableUpdate(benchmark::State& state) {
  BenchFolder folder;
  sqlite3* db = nullptr;
  if (sqlite3_open((folder.path() / "store.sqlite").c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    sqlite3_close(db);
    return;
  }
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY, value BLOB)", nullptr, nullptr, nullptr);
  for (int k = 0; k < kKeys; ++k) {
    std::string sql =
        "INSERT INTO kv VALUES ('setting" + std::to_string(k) + "', 'value of setting " + std::to_string(k) + "')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "INSERT INTO kv VALUES ('CRAppWasInBackgroundKey', 0)", nullptr, nullptr, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE kv SET value = ? WHERE key = 'CRAppWasInBackgroundKey'", -1, &update, nullptr);
  int flag = 0;
  for (auto _ : state) {
    flag = !flag;
    sqlite3_bind_int(update, 1, flag);
    if (sqlite3_step(update) != SQLITE_DONE) {
      state.SkipWithError("update failed");
      break;
    }
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}
BENCHMARK(BM_SQLiteDurableUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
