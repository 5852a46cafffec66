/*
 * Encodes an ARGB32 cairo image surface as PNG through a cairo write callback. writeSurfaceAsPNG
 * checks the surface, scans it once to choose RGB when every pixel's alpha is 0xFF, then lets
 * writeRows feed libpng one converted row at a time, reusing a single buffer. libpng's output
 * reaches the caller's callback through writeToSink. A failed write is recorded in the Sink and
 * raised as a libpng error. The error handler longjmps back to writeRows, which then returns
 * false.
 */
#include "platform/uikit/internal/PNGWriter.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace detail {
namespace {

// Carries the caller's callback and closure to writeToSink; failed lets writeSurfaceAsPNG report a
// write error rather than a libpng one.
struct Sink {
  cairo_write_func_t write;
  void* closure;
  bool failed = false;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  while (length > 0) {
    // cairo's callback takes an unsigned int length while png_size_t may be wider, so larger
    // buffers go out in pieces of at most UINT_MAX bytes.
    const unsigned int chunk = static_cast<unsigned int>(std::min<png_size_t>(length, UINT_MAX));
    if (sink->write(sink->closure, data, chunk) != CAIRO_STATUS_SUCCESS) {
      sink->failed = true;
      // png_error does not return: it calls fail, which jumps back to the setjmp in writeRows.
      png_error(png, "write failed");
    }
    data += chunk;
    length -= chunk;
  }
}

void flushNothing(png_structp) {}

// Installed as libpng's error handler; the jump makes writeRows return false.
[[noreturn]] void fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void ignore(png_structp, png_const_charp) {}

// Written without branches, so that the compiler turns it into vector code: a screen is mostly opaque pixels.
bool rowOpaque(const std::uint32_t* words, int width) {
  // Starting from 0xFF000000 keeps only the alpha byte, and ANDing every word leaves it 0xFF only
  // if all alphas are 0xFF: alphas 0xFF and 0x80 leave 0x80.
  std::uint32_t all = 0xFF000000u;
  for (int x = 0; x < width; ++x)
    all &= words[x];
  return (all >> 24) == 0xFF;
}

bool opaque(const unsigned char* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y)
    if (!rowOpaque(reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride), width))
      return false;
  return true;
}

// One row of native-endian premultiplied ARGB words as R, G, B (opaque) or straight R, G, B, A bytes.
void convertRow(const std::uint32_t* words, int width, bool rgb, unsigned char* out) {
  if (rgb) {
    for (int x = 0; x < width; ++x, out += 3) {
      const std::uint32_t p = words[x];
      out[0] = static_cast<unsigned char>(p >> 16);
      out[1] = static_cast<unsigned char>(p >> 8);
      out[2] = static_cast<unsigned char>(p);
    }
    return;
  }
  // First every pixel as if opaque, the bytes only reordered (branch-free, vectorised)...
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = words[x];
    std::uint32_t rgba;
    if constexpr (std::endian::native == std::endian::little)
      rgba = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    else
      rgba = std::rotl(p, 8);
    std::memcpy(out + std::size_t(x) * 4, &rgba, 4);
  }
  if (rowOpaque(words, width))
    return;
  // ...then the colours of translucent pixels taken back out of their premultiplication (transparent ones are 0).
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = words[x], a = p >> 24;
    if (a == 0xFF || a == 0)
      continue;
    unsigned char* pixel = out + std::size_t(x) * 4;
    // Rounded division by alpha: premultiplied 0x40 at alpha 0x80 gives (64 * 255 + 64) / 128 =
    // 128.
    pixel[0] = static_cast<unsigned char>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
    pixel[1] = static_cast<unsigned char>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
    pixel[2] = static_cast<unsigned char>(((p & 0xFF) * 255 + a / 2) / a);
  }
}

// Only C frames of libpng lie between setjmp and an error's longjmp; the row buffer belongs to the caller.
bool writeRows(png_structp png, png_infop info, const unsigned char* data, int width, int height, int stride, bool rgb,
               unsigned char* row) {
  // Non-zero when fail jumps back, which happens on any libpng error, including a failed write.
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    convertRow(reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride), width, rgb, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

} // namespace

cairo_status_t writeSurfaceAsPNG(cairo_surface_t* surface, cairo_write_func_t write, void* closure) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return CAIRO_STATUS_SURFACE_TYPE_MISMATCH;
  // Makes pending drawing reach the pixel data before it is read.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || width <= 0 || height <= 0)
    return CAIRO_STATUS_INVALID_SIZE;

  const bool rgb = opaque(data, width, height, stride);
  // Three bytes per pixel for RGB, four for RGBA: a 100-pixel-wide opaque surface needs 300 bytes.
  std::vector<unsigned char> row(std::size_t(width) * (rgb ? 3 : 4));
  Sink sink{write, closure};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
  if (!png)
    return CAIRO_STATUS_NO_MEMORY;
  png_infop info = png_create_info_struct(png);
  bool written = false;
  if (info) {
    png_set_write_fn(png, &sink, writeToSink, flushNothing);
    written = writeRows(png, info, data, width, height, stride, rgb, row.data());
  }
  // Runs on every path once png exists, including when info could not be created or writing
  // failed.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // Checked before written, because a failed write also makes writeRows return false.
  if (sink.failed)
    return CAIRO_STATUS_WRITE_ERROR;
  return written ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_PNG_ERROR;
}

} // namespace detail
