// Small keychain writes and reads through CRKeychainStorage (existence check, then an update or add of a value
// sealed with AES-256-GCM), against a bare SQLite table with the same durability (WAL, full synchronous writes)
// that keeps the bytes as they are. The seal and open alone show what the encryption itself costs.
#include "CRKit/data/CRKeychainStorage.h"
#include "platform/keychain/internal/SealedBox.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

// Each timed iteration does this many writes or reads, and items processed counts each one, so the
// per-item rates of the keychain and bare benchmarks can be compared.
constexpr int kItems = 1000;

// Removes the benchmark's store when the program ends.
struct FolderRemover {
  std::string path;
  ~FolderRemover() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A private store folder and the test application's entitlements, fixed before anything reads them.
const std::string& benchFolder() {
  // The lambda runs on the first call only, so the folder and both environment variables are in
  // place before any storage is made; every benchmark calls benchFolder first for this reason.
  static const std::string folder = [] {
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern's own buffer is passed and, once
    // rewritten, becomes the folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "crkit-keychain-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    ::setenv("CR_KEYCHAIN_DIR", (pattern + "/store").c_str(), 1);
    ::setenv("CR_MAIN_BUNDLE", CR_SOURCE_DIR "/tests/data/keychain/KeychainTests.appex", 1);
    return pattern;
  }();
  // Holds its own copy of the path; as a function-local static it is destroyed at program exit,
  // after all benchmarks have run, and remove_all then takes the store and bare.db alike.
  static const FolderRemover remover{folder};
  return folder;
}

// Values differ per key and are a few dozen bytes: for i = 7 the text is token-7-0123456789abcdef,
// 24 bytes.
Ref<NSData> smallValue(int i) {
  const std::string text = "token-" + std::to_string(i) + "-0123456789abcdef";
  return NSData::dataWithBytes(text.data(), text.size());
}

// Registered with exactly two iterations, and the folder is new for each process, so the first
// round adds all items and the second finds and updates each of them.
void BM_KeychainStorageWrite(benchmark::State& state) {
  benchFolder();
  // Each benchmark uses its own service name, so the write and read benchmarks keep separate items
  // in the one store.
  auto storage = CRKeychainStorage::initWithService(
      Str("bench.write"), CRKeychainAccessGroup::initWithIdentifier(Str("TEAM123456.com.corvane.shared")));
  for (auto _ : state)
    for (int i = 0; i < kItems; ++i)
      if (!storage->setData(smallValue(i), "key" + std::to_string(i)))
        state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_KeychainStorageRead(benchmark::State& state) {
  benchFolder();
  auto storage = CRKeychainStorage::initWithService(
      Str("bench.read"), CRKeychainAccessGroup::initWithIdentifier(Str("TEAM123456.com.corvane.shared")));
  for (int i = 0; i < kItems; ++i)
    storage->setData(smallValue(i), "key" + std::to_string(i));
  for (auto _ : state)
    for (int i = 0; i < kItems; ++i) {
      Ref<NSData> data;
      if (!storage->dataForKey("key" + std::to_string(i), &data) || !data)
        state.SkipWithError("read failed");
      benchmark::DoNotOptimize(data);
    }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The peer: one table, the same pragmas, values kept in the clear, one statement per write.
struct BareTable {
  sqlite3* db = nullptr;
  // Both bare benchmarks open the same bare.db; CREATE TABLE IF NOT EXISTS lets the second reuse
  // the table.
  BareTable() {
    const std::string path = benchFolder() + "/bare.db";
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;"
                 "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
                 nullptr, nullptr, nullptr);
  }
  ~BareTable() { sqlite3_close(db); }
};

void BM_BareSqliteWrite(benchmark::State& state) {
  BareTable table;
  sqlite3_stmt* upsert = nullptr;
  // Prepared once and reused through reset; the upsert makes the second iteration update existing
  // rows, matching the keychain's update path.
  sqlite3_prepare_v2(table.db,
                     "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                     "excluded.value",
                     -1, &upsert, nullptr);
  for (auto _ : state)
    for (int i = 0; i < kItems; ++i) {
      const std::string key = "key" + std::to_string(i);
      const auto value = smallValue(i);
      sqlite3_reset(upsert);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since key and value are destroyed at the end
      // of each loop pass.
      sqlite3_bind_text(upsert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(upsert, 2, value->bytes(), static_cast<int>(value->length()), SQLITE_TRANSIENT);
      // With no open transaction each step commits on its own, so every write pays a full
      // synchronous commit.
      if (sqlite3_step(upsert) != SQLITE_DONE)
        state.SkipWithError("write failed");
    }
  sqlite3_finalize(upsert);
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_BareSqliteRead(benchmark::State& state) {
  BareTable table;
  // The 1000 setup rows go in one transaction so they share a single commit; none of this is
  // timed.
  sqlite3_exec(table.db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < kItems; ++i) {
    const std::string sql =
        "INSERT OR REPLACE INTO kv VALUES ('key" + std::to_string(i) + "', x'00112233445566778899')";
    sqlite3_exec(table.db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(table.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(table.db, "SELECT value FROM kv WHERE key = ?", -1, &select, nullptr);
  for (auto _ : state)
    for (int i = 0; i < kItems; ++i) {
      const std::string key = "key" + std::to_string(i);
      sqlite3_reset(select);
      sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) != SQLITE_ROW)
        state.SkipWithError("read failed");
      // The blob pointer stays valid only until the statement is reset, so it is copied into an
      // NSData, the type the keychain read returns.
      auto copy = NSData::dataWithBytes(sqlite3_column_blob(select, 0), sqlite3_column_bytes(select, 0));
      benchmark::DoNotOptimize(copy);
    }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kItems);
}

// What the encryption adds per item: one seal (write) or one open (read) of a small value.
void BM_SealAndOpenSmallValue(benchmark::State& state) {
  keychain::detail::Key key{};
  key.fill(7);
  // AES-GCM authenticates this associated data along with the value; open is given the same data,
  // which it needs to succeed.
  const auto aad = keychain::detail::itemAssociatedData("genp", "TEAM123456.com.corvane.shared", "bench", "key1");
  const auto value = smallValue(1);
  std::vector<std::uint8_t> box, plain;
  for (auto _ : state) {
    // One seal and one open per iteration, so the figure is the write-side and read-side
    // encryption cost together.
    keychain::detail::seal(key, aad, value->span(), &box);
    keychain::detail::open(key, aad, box, &plain);
    benchmark::DoNotOptimize(plain.data());
  }
}

// Durable writes are slow, so these run a fixed two iterations reported in milliseconds.
BENCHMARK(BM_KeychainStorageWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareSqliteWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_KeychainStorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndOpenSmallValue);

} // namespace
