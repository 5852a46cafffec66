// The cost of showing one notification: the host delivers a notification of ten looks (twenty 1080 x 1350 JPEGs)
// to the extension and renders its view, against the floor of decoding the same twenty files with libjpeg-turbo
// alone and keeping the pixels, as the extension must. Both run as child processes, so that each reports its own
// peak resident memory (counter peak_rss_MiB) and both pay the same process start.
#include "examples/SampleImage.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLooks = 10;
constexpr int kWidth = 1080, kHeight = 1350;

// The twenty pictures and their notification file, made once per run in a private folder.
struct Sample {
  fs::path folder;
  fs::path notification;
  std::vector<std::string> images;

  Sample() {
    std::string pattern = (fs::temp_directory_path() / "bench-host-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    std::string list;
    for (int look = 0; look < kLooks; ++look) {
      for (bool after : {false, true}) {
        auto path = folder / ("look" + std::to_string(look) + (after ? "-after.jpg" : "-before.jpg"));
        if (!writeLookJPEG(path.string(), look, after, kWidth, kHeight))
          std::abort();
        images.push_back(path.string());
        list += (list.empty() ? "\"" : ", \"") + path.filename().string() + "\"";
      }
    }
    notification = folder / "notification.json";
    std::ofstream(notification)
        << R"({"title": "Ten looks", "body": "Benchmark", "category": "looks", "attachments": [)" << list << "]}";
  }
  ~Sample() { fs::remove_all(folder); }
};

// Made on first use and removed at exit.
const Sample& sample() {
  static const Sample made;
  return made;
}

// Runs a program to its end and returns its peak resident memory in KiB; aborts the benchmark when it fails.
long runChild(benchmark::State& state, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError(("child failed: " + arguments[0]).c_str());
    return 0;
  }
  return usage.ru_maxrss;
}

std::string selfPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

// The floor, in the child: decode every file to RGB and keep all the pixels until the end.
int decodeAll(int count, char** paths) {
  std::vector<std::vector<unsigned char>> pixels;
  for (int i = 0; i < count; ++i) {
    std::FILE* file = std::fopen(paths[i], "rb");
    if (!file)
      return 1;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    auto& image = pixels.emplace_back(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = image.data() + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
  }
  return pixels.size() == static_cast<std::size_t>(count) ? 0 : 1;
}

void reportMemory(benchmark::State& state, long peakKiB) {
  state.counters["peak_rss_MiB"] = benchmark::Counter(static_cast<double>(peakKiB) / 1024.0);
}

void BM_HostDeliversAndRendersTenLooks(benchmark::State& state) {
  const auto& s = sample();
  const std::string out = (s.folder / "render.png").string();
  long peak = 0;
  for (auto _ : state)
    peak = std::max(peak,
                    runChild(state, {CR_HOST_EXECUTABLE, "--notification", s.notification.string(), "--render", out}));
  reportMemory(state, peak);
}

void BM_FloorLibjpegDecodesTheTwentyFiles(benchmark::State& state) {
  const auto& s = sample();
  std::vector<std::string> arguments{selfPath(), "--decode-floor"};
  arguments.insert(arguments.end(), s.images.begin(), s.images.end());
  long peak = 0;
  for (auto _ : state)
    peak = std::max(peak, runChild(state, arguments));
  reportMemory(state, peak);
}

} // namespace

BENCHMARK(BM_HostDeliversAndRendersTenLooks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorLibjpegDecodesTheTwentyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--decode-floor") == 0)
    return decodeAll(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
