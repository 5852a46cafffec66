// Reading a whole 256 MiB file through CRMMInputFile against what a user would write without it: open, read(2) into
// a buffer of the file's size, close. Both sum the bytes as 64-bit words so that every page is really read. The
// file is made once under /tmp before the first run and removed at exit; it stays in the page cache, so this
// measures the cost of getting at cached bytes, not the disk.
#include "CRKit/data/CRMMInputFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;

class BenchFile {
public:
  BenchFile() {
    path_ = "/tmp/crkit-bench-mapped-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0)
      throw std::runtime_error("cannot make the bench file");
    std::vector<std::uint64_t> chunk((std::size_t{1} << 20) / sizeof(std::uint64_t));
    std::uint64_t value = 0x9E3779B97F4A7C15ull;
    for (std::size_t written = 0; written < kFileSize; written += chunk.size() * sizeof(std::uint64_t)) {
      for (auto& word : chunk)
        word = value = value * 6364136223846793005ull + 1442695040888963407ull;
      if (::write(fd, chunk.data(), chunk.size() * sizeof(std::uint64_t)) !=
          static_cast<ssize_t>(chunk.size() * sizeof(std::uint64_t)))
        throw std::runtime_error("cannot write the bench file");
    }
    ::close(fd);
  }
  ~BenchFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

const BenchFile& benchFile() {
  static const BenchFile file;
  return file;
}

std::uint64_t sumWords(const void* data, std::size_t size) {
  std::uint64_t sum = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    sum += word;
  }
  return sum;
}

void BM_MappedInputFile(benchmark::State& state) {
  const std::string& path = benchFile().path();
  for (auto _ : state) {
    auto file = CRMMInputFile::initWithPath(path);
    if (!file) {
      state.SkipWithError("mapping failed");
      break;
    }
    benchmark::DoNotOptimize(sumWords(file->data(), file->size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_MappedInputFile)->Unit(benchmark::kMillisecond);

void BM_ReadIntoBuffer(benchmark::State& state) {
  const std::string& path = benchFile().path();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
      const ssize_t got = ::read(fd, buffer.get() + done, static_cast<std::size_t>(size) - done);
      if (got <= 0)
        break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(sumWords(buffer.get(), done));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_ReadIntoBuffer)->Unit(benchmark::kMillisecond);

} // namespace
