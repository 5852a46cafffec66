// Decoding the looks' images: the view model decodes every attachment eagerly, so a notification of several looks
// pays this once per image before it shows. Measured against cairo's own PNG reader, the peer a renderer would
// otherwise use.
#include "platform/uikit/appearance/UIImage.h"
#include "tests/platform/uikit/appearance/TestImages.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>

namespace {
// A photo-like gradient, so that the encoders cannot shrink it to nothing.
std::vector<std::uint8_t> gradientRGBA(int width, int height) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &rgba[(std::size_t(y) * width + x) * 4];
      p[0] = std::uint8_t(x * 255 / width);
      p[1] = std::uint8_t(y * 255 / height);
      p[2] = std::uint8_t((x ^ y) & 0xff);
      p[3] = 255;
    }
  return rgba;
}

void BM_UIImagePNG(benchmark::State& state) {
  int side = int(state.range(0));
  auto data = NSData::dataWithBytes(testimages::png(side, side, gradientRGBA(side, side)));
  for (auto _ : state)
    benchmark::DoNotOptimize(UIImage::imageWithData(data));
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_UIImagePNG)->Arg(256)->Arg(1024);

void BM_UIImageJPEG(benchmark::State& state) {
  int side = int(state.range(0));
  auto data = NSData::dataWithBytes(testimages::jpeg(side, side, 180, 90, 40));
  for (auto _ : state)
    benchmark::DoNotOptimize(UIImage::imageWithData(data));
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_UIImageJPEG)->Arg(256)->Arg(1024);

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset = 0;
};

void BM_CairoPNG(benchmark::State& state) {
  int side = int(state.range(0));
  auto png = testimages::png(side, side, gradientRGBA(side, side));
  for (auto _ : state) {
    Reader reader{&png};
    auto* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          if (r->offset + length > r->bytes->size())
            return CAIRO_STATUS_READ_ERROR;
          std::memcpy(out, r->bytes->data() + r->offset, length);
          r->offset += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CairoPNG)->Arg(256)->Arg(1024);
} // namespace
