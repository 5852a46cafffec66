/*
 * Decodes PNG and JPEG bytes, chosen by their leading signature, into a UIImage of premultiplied
 * ARGB words in native byte order. It also builds images from raw pixels, from a blank size, from
 * files and from named bundle resources. Every path checks the pixel count against
 * kMaximumPixelCount before it allocates. A failed decode, an unknown format or a missing input
 * gives nullptr, never a partial image. The file and resource loaders take the scale from an "@Nx"
 * suffix and hand it to the image.
 */
#include "platform/uikit/UIImage.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileReading.h"
#include "platform/foundation/Format.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

CR_DEFINE_CLASS(UIImage, Object)

namespace {
// Both sides are widened to 64 bits, so the product cannot wrap for any 32-bit sizes; a zero side
// is refused.
bool withinLimit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= UIImage::kMaximumPixelCount;
}

// Each channel times alpha is rounded to the nearest value: red 255 at alpha 128 gives
// (255*128+127)/255 = 128. Alpha itself goes unchanged into the top byte.
std::uint32_t premultipliedARGB(unsigned r, unsigned g, unsigned b, unsigned a) {
  auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (premultiply(r) << 16) | (premultiply(g) << 8) | premultiply(b);
}

// Data shorter than the signature never matches, so empty data is never taken for an image.
bool startsWith(const NSData& data, std::initializer_list<std::uint8_t> signature) {
  return data.length() >= signature.size() && std::equal(signature.begin(), signature.end(), data.bytes());
}

// The simplified libpng interface catches libpng's errors itself (with its own setjmp) and reports them as a
// zero result, so nothing here can jump over a C++ frame.
bool decodePNG(const NSData& data, int& width, int& height, std::vector<std::uint32_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only the header is read here, so the size can be checked before any pixel memory is allocated.
  if (!png_image_begin_read_from_memory(&image, data.bytes(), data.length()))
    return false;
  if (!withinLimit(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // Asks libpng to convert every PNG colour type and bit depth to 8-bit straight RGBA.
  image.format = PNG_FORMAT_RGBA;
  try {
    pixels.resize(std::size_t(image.width) * image.height);
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return false;
  }
  // Straight RGBA bytes land in the pixel words and are turned into premultiplied native-endian words in place.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // rgba[0..3] are the bytes in memory order, so this conversion gives the same result on either
  // byte order.
  for (auto& word : pixels) {
    std::uint8_t rgba[4];
    std::memcpy(rgba, &word, 4);
    word = premultipliedARGB(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

// A progressive JPEG may hold any number of scans, each a full pass over the image; real files have about ten.
constexpr int kMaximumJPEGScans = 500;

// base is the first member, so the jpeg_error_mgr pointer that libjpeg hands back can be cast to
// the whole struct to reach the jump buffer.
struct JPEGErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

// Level -1 marks a warning; every other warning and trace message is dropped without output.
void jpegMessage(j_common_ptr info, int level) {
  // A file that ends early is padded by libjpeg with a fake end marker and decodes as grey: a truncated download
  // must not show as an image.
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF)
    jpegFail(info);
}

void jpegSilent(j_common_ptr) {}

// libjpeg calls this as it works; once a progressive file reaches its 501st scan, the decode fails
// instead of running on.
void jpegProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaximumJPEGScans)
    jpegFail(info);
}

// Only C frames of libjpeg lie between setjmp and longjmp; the results are written through pointers, so no local
// of this frame changes after setjmp.
bool decodeJPEG(const NSData& data, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  jpeg_decompress_struct info;
  JPEGErrorManager errors;
  jpeg_progress_mgr progress;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegFail;
  errors.base.emit_message = jpegMessage;
  errors.base.output_message = jpegSilent;
  progress.progress_monitor = jpegProgress;
  // setjmp returns here a second time, with a nonzero value, when jpegFail jumps back from inside
  // libjpeg; the decompressor is then torn down and false is returned.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, data.bytes(), static_cast<unsigned long>(data.length()));
  // The same size check as for PNG, done before any pixel memory is taken.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !withinLimit(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Greyscale and YCbCr input are converted to RGB, so each row holds three bytes per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::size_t columns = info.output_width;
  try {
    pixels->resize(columns * info.output_height);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The row buffer comes from libjpeg's image pool and is freed by jpeg_destroy_decompress, so a
  // longjmp leaves no C++ object behind that still needs destroying.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             static_cast<JDIMENSION>(columns * 3), 1);
  while (info.output_scanline < info.output_height) {
    // The offset is taken before the read, because jpeg_read_scanlines advances output_scanline.
    std::uint32_t* out = pixels->data() + std::size_t(info.output_scanline) * columns;
    jpeg_read_scanlines(&info, row, 1);
    for (std::size_t x = 0; x < columns; ++x)
      out[x] = premultipliedARGB(row[0][3 * x], row[0][3 * x + 1], row[0][3 * x + 2], 255);
  }
  jpeg_finish_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  return true;
}
} // namespace

// A scale that is not finite, or is zero or negative, becomes 1.
UIImage::UIImage(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale)
    : pixelWidth_(width), pixelHeight_(height), scale_(std::isfinite(scale) && scale > 0 ? scale : 1),
      pixels_(std::move(pixels)) {}

Ref<UIImage> UIImage::imageWithDataScale(const Ref<NSData>& data, CGFloat scale) {
  if (!data)
    return nullptr;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool decoded = false;
  // The eight-byte PNG signature; a JPEG is recognised by its start-of-image marker followed by
  // the next marker byte.
  if (startsWith(*data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
    decoded = decodePNG(*data, width, height, pixels);
  else if (startsWith(*data, {0xFF, 0xD8, 0xFF}))
    decoded = decodeJPEG(*data, &width, &height, &pixels);
  if (!decoded)
    return nullptr;
  return std::make_shared<UIImage>(width, height, std::move(pixels), scale);
}

Ref<UIImage> UIImage::imageWithPixels(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale) {
  // Both sides are checked to be positive before the casts to unsigned, and the vector must hold
  // exactly width*height words, row by row.
  if (width <= 0 || height <= 0 || !withinLimit(std::uint64_t(width), std::uint64_t(height)) ||
      pixels.size() != std::size_t(width) * std::size_t(height))
    return nullptr;
  return std::make_shared<UIImage>(width, height, std::move(pixels), scale);
}

std::uint32_t UIImage::pixelAt(int x, int y) const {
  // A point outside the image gives 0, a fully transparent pixel.
  if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_)
    return 0;
  return pixels_[std::size_t(y) * std::size_t(pixelWidth_) + std::size_t(x)];
}

std::string UIImage::description() const {
  CGSize points = size();
  return Format("<%s: %p>, {%g, %g}", className(), static_cast<const void*>(this), points.width, points.height);
}

Ref<UIImage> UIImage::imageWithSize(CGSize size, CGFloat scale) {
  if (!std::isfinite(scale) || scale <= 0)
    scale = 1;
  // Pixel sides are rounded up: a 10.5 by 4 point size at scale 2 gives 21 by 8 pixels, all zero
  // and so transparent.
  const double width = std::ceil(size.width * scale), height = std::ceil(size.height * scale);
  // The size tests are written as !(x > 0) so that NaN sizes are refused as well.
  if (!std::isfinite(width) || !std::isfinite(height) || !(size.width > 0) || !(size.height > 0) ||
      width * height > double(kMaximumPixelCount))
    return nullptr;
  auto image = imageWithPixels(int(width), int(height), std::vector<std::uint32_t>(std::size_t(width * height)), scale);
  // Keeps the requested point size exactly, since the pixel sides were rounded up.
  if (image)
    image->pointSize_ = size;
  return image;
}

namespace {

// The scale that a "@2x" or "@3x" at the end of a file's base name gives; 1 without one.
CGFloat scaleOfFileName(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  // Only a single digit from 1 to 9 before the x counts, so "cat@10x" gives scale 1.
  if (name.size() >= 3 && name.substr(name.size() - 3, 1) == "@" && name.back() == 'x' &&
      name[name.size() - 2] >= '1' && name[name.size() - 2] <= '9')
    return name[name.size() - 2] - '0';
  return 1;
}

} // namespace

Ref<UIImage> UIImage::imageWithContentsOfFile(std::string_view path) {
  auto data = dataWithContentsOfFile(path);
  return data ? imageWithDataScale(data, scaleOfFileName(path)) : nullptr;
}

Ref<UIImage> UIImage::imageNamed(std::string_view name) {
  return imageNamed(name, NSBundle::mainBundle(), UITraitCollection::currentTraitCollection());
}

Ref<UIImage> UIImage::imageNamed(std::string_view name, const Ref<NSBundle>& bundle,
                                 const Ref<UITraitCollection>& traits) {
  if (name.empty())
    return nullptr;
  // A null bundle falls back to the main bundle, and a display scale below 1 or NaN falls back to
  // the current trait collection's scale.
  const Ref<NSBundle> source = bundle ? bundle : NSBundle::mainBundle();
  double displayScale = traits ? traits->displayScale() : 0;
  if (!(displayScale >= 1))
    displayScale = UITraitCollection::currentTraitCollection()->displayScale();
  const int largest = std::clamp(int(std::lround(displayScale)), 1, 9);

  std::string_view base = name;
  std::vector<std::string_view> types = {"png", "jpg"};
  // "icon.jpg" searches only jpg; "icon" or "icon." searches png and then jpg, using the whole
  // name as the base.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    base = name.substr(0, dot);
    types = {name.substr(dot + 1)};
  }
  for (std::string_view type : types)
    for (int scale = largest; scale >= 1; --scale) {
      std::string variant(base);
      if (scale > 1)
        variant += "@" + std::to_string(scale) + "x";
      // The first match is final: if it cannot be read or decoded, the result is nullptr and no
      // lower scale is tried.
      if (auto path = source->pathForResource(variant, type)) {
        auto data = dataWithContentsOfFile(path->string());
        return data ? imageWithDataScale(data, scale) : nullptr;
      }
    }
  return nullptr;
}
