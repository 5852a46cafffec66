#include "platform/uikit/appearance/UIImage.h"

#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

CR_DEFINE_CLASS(UIImage, Object)

namespace {
bool withinLimit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= std::uint64_t(UIImage::kMaximumSide) &&
         height <= std::uint64_t(UIImage::kMaximumSide) && width * height <= UIImage::kMaximumPixelCount;
}

std::uint32_t premultipliedARGB(unsigned r, unsigned g, unsigned b, unsigned a) {
  auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (premultiply(r) << 16) | (premultiply(g) << 8) | premultiply(b);
}

bool startsWith(const NSData& data, std::initializer_list<std::uint8_t> signature) {
  return data.length() >= signature.size() && std::equal(signature.begin(), signature.end(), data.bytes());
}

// --- the decoded-picture budget ---

struct DecodedBudget {
  std::atomic<std::uint64_t> limit{UIImage::kDefaultDecodedMemoryLimit};
  std::atomic<std::uint64_t> inUse{0};
};

DecodedBudget& decodedBudget() {
  static auto* budget = new DecodedBudget;
  return *budget;
}

double mebibytes(std::uint64_t bytes) {
  return double(bytes) / double(1 << 20);
}

// Bytes held against the budget for as long as the reservation lives, unless handed over to an image.
class Reservation {
public:
  Reservation() = default;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { release(); }

  // False, with a note on standard error, when `bytes` more do not fit.
  bool reserve(std::uint64_t bytes, int width, int height) {
    auto& budget = decodedBudget();
    std::uint64_t used = budget.inUse.load();
    const std::uint64_t limit = budget.limit.load();
    do {
      if (bytes > limit || used > limit - bytes) {
        std::fprintf(stderr,
                     "UIImage: a picture of %d x %d pixels is left out: it needs %.1f MB while decoded pictures "
                     "already hold %.1f MB of their budget of %.1f MB\n",
                     width, height, mebibytes(bytes), mebibytes(used), mebibytes(limit));
        return false;
      }
    } while (!budget.inUse.compare_exchange_weak(used, used + bytes));
    bytes_ += bytes;
    return true;
  }
  void release() {
    if (bytes_)
      decodedBudget().inUse.fetch_sub(bytes_);
    bytes_ = 0;
  }
  std::uint64_t handOver() { return std::exchange(bytes_, 0); }

private:
  std::uint64_t bytes_ = 0;
};

// --- scaling while decoding ---

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The least size of the picture's proportions that covers `cover`; the picture's own when it is not larger.
PixelSize coveringSize(PixelSize picture, CGSize cover) {
  if (!(cover.width > 0) || !(cover.height > 0) || !std::isfinite(cover.width) || !std::isfinite(cover.height))
    return picture;
  const double factor = std::max(cover.width / picture.width, cover.height / picture.height);
  if (factor >= 1)
    return picture;
  auto side = [factor](int length) { return std::clamp(int(std::ceil(length * factor - 1e-9)), 1, length); };
  return {side(picture.width), side(picture.height)};
}

// Turns rows of straight-alpha bytes in memory order B, G, R, A (cairo's ARGB32 word on a little-endian machine)
// into premultiplied ARGB words of a target no larger than the source, each target pixel the average of the source
// pixels it covers. Rows come in order, one at a time, so only one row of sums is ever held.
class RowScaler {
public:
  RowScaler(PixelSize source, PixelSize target, std::uint32_t* out)
      : source_(source), target_(target), out_(out), columnOf_(std::size_t(source.width)),
        columns_(std::size_t(target.width)), sums_(std::size_t(target.width) * 4) {
    for (int x = 0; x < source.width; ++x) {
      const int column = int(std::int64_t(x) * target.width / source.width);
      columnOf_[std::size_t(x)] = column;
      ++columns_[std::size_t(column)];
    }
  }

  void addRow(const std::uint8_t* bgra) {
    const int row = int(std::int64_t(y_) * target_.height / source_.height);
    if (row != row_)
      flush();
    for (int x = 0; x < source_.width; ++x, bgra += 4) {
      std::uint64_t* sum = &sums_[std::size_t(columnOf_[std::size_t(x)]) * 4];
      const unsigned a = bgra[3];
      if (a == 255) { // most pixels: premultiplying changes nothing
        sum[0] += bgra[2];
        sum[1] += bgra[1];
        sum[2] += bgra[0];
      } else {
        sum[0] += (bgra[2] * a + 127) / 255;
        sum[1] += (bgra[1] * a + 127) / 255;
        sum[2] += (bgra[0] * a + 127) / 255;
      }
      sum[3] += a;
    }
    ++rows_;
    ++y_;
    if (y_ == source_.height)
      flush();
  }

private:
  void flush() {
    if (rows_ > 0) {
      std::uint32_t* out = out_ + std::size_t(row_) * std::size_t(target_.width);
      for (std::size_t x = 0; x < columns_.size(); ++x) {
        const std::uint64_t n = std::uint64_t(columns_[x]) * rows_;
        std::uint64_t* sum = &sums_[x * 4];
        auto mean = [n](std::uint64_t total) { return std::uint32_t((total + n / 2) / n); };
        out[x] = (mean(sum[3]) << 24) | (mean(sum[0]) << 16) | (mean(sum[1]) << 8) | mean(sum[2]);
      }
      std::fill(sums_.begin(), sums_.end(), 0);
    }
    row_ = int(std::int64_t(y_) * target_.height / source_.height);
    rows_ = 0;
  }

  PixelSize source_, target_;
  std::uint32_t* out_;
  std::vector<int> columnOf_;
  std::vector<std::uint32_t> columns_;
  std::vector<std::uint64_t> sums_;
  int y_ = 0, row_ = 0;
  std::uint32_t rows_ = 0;
};

// A photo's pixels fill a few megabytes that are touched once each as they are decoded: in 2 MB pages they cost
// one page fault where 4 KB pages cost five hundred.
UIImage::DecodedPixels allocatePixels(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t bytes = count * sizeof(std::uint32_t);
  void* memory = nullptr;
  if (bytes >= kHugePage) {
    if (::posix_memalign(&memory, kHugePage, bytes) != 0)
      return nullptr;
    // Only the whole large pages: the tail stays in small ones, so that no more memory is held than the pixels
    // need. It is only advice; without it the pages are all small.
    ::madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  } else if (!(memory = std::malloc(bytes))) {
    return nullptr;
  }
  return UIImage::DecodedPixels(static_cast<std::uint32_t*>(memory));
}

// What one decoding makes and holds; owned by the caller, so that an error's jump out of a C library leaves
// nothing behind.
struct Decoding {
  CGSize cover;
  bool headerOnly = false;    // stop once the picture's size is known and checked
  bool drawnFiltered = false; // a JPEG keeps what the DCT's scaling gives: the drawing's filter takes it further
  bool keepSource = false;    // the source rows are kept as they come, whatever `cover` asks
  PixelSize picture;          // the picture's full size
  PixelSize target;           // the pixels kept
  // Left uninitialized: every pixel is written by the decoder, and clearing megabytes first cost as much as
  // decoding them.
  UIImage::DecodedPixels pixels;
  std::vector<std::uint8_t> row;   // one source row, B G R A
  std::vector<std::uint8_t> whole; // an interlaced PNG's full image, only while it is scaled down
  std::vector<std::uint8_t*> rowPointers;
  std::optional<RowScaler> scaler;
  Reservation kept; // the target's pixels
  Reservation work; // the working buffers

  // Sizes the target and reserves its pixels; false when the picture is too large or over the budget.
  bool start(PixelSize source) {
    if (!withinLimit(std::uint64_t(source.width), std::uint64_t(source.height)))
      return false;
    target = keepSource ? source : coveringSize(picture, cover);
    if (!kept.reserve(std::uint64_t(target.width) * std::uint64_t(target.height) * 4, picture.width, picture.height))
      return false;
    pixels = allocatePixels(std::size_t(target.width) * std::size_t(target.height));
    if (!pixels)
      return false;
    if (!(source == target))
      scaler.emplace(source, target, pixels.get());
    return true;
  }
};

// --- PNG, through libpng's row interface ---

struct PNGSource {
  const std::uint8_t* bytes;
  std::size_t length, offset;
};

[[noreturn]] void pngFail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
  if (count > source->length - source->offset)
    png_error(png, "truncated");
  std::memcpy(out, source->bytes + source->offset, count);
  source->offset += count;
}

// Only C frames of libpng lie between setjmp and the error's longjmp; everything that lives longer is in `decoding`.
bool readPNG(png_structp png, png_infop info, PNGSource* source, Decoding* decoding) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_read_fn(png, source, pngRead);
  png_set_user_limits(png, UIImage::kMaximumSide, UIImage::kMaximumSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!withinLimit(width, height))
    return false;
  decoding->picture = {int(width), int(height)};
  if (decoding->headerOnly)
    return true;
  const int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(png);
  if (depth == 16)
    png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  // The pixels are sRGB, as the platform draws them: a file that states another gamma is converted to it.
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
    return false;

  const PixelSize size{int(width), int(height)};
  if (!decoding->start(size))
    return false;
  if (!decoding->scaler) {
    // Kept at full size: the rows land in the image and are premultiplied in place.
    decoding->rowPointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
      decoding->rowPointers[y] = reinterpret_cast<std::uint8_t*>(decoding->pixels.get() + std::size_t(y) * width);
    png_read_image(png, decoding->rowPointers.data());
    for (std::uint32_t *word = decoding->pixels.get(), *end = word + std::size_t(width) * height; word != end; ++word) {
      std::uint8_t bgra[4];
      std::memcpy(bgra, word, 4);
      *word = premultipliedARGB(bgra[2], bgra[1], bgra[0], bgra[3]);
    }
  } else if (passes > 1) {
    // An interlaced picture is only complete after its last pass: it is decoded whole, within the budget, then
    // scaled down.
    if (!decoding->work.reserve(std::uint64_t(width) * height * 4, int(width), int(height)))
      return false;
    decoding->whole.resize(std::size_t(width) * height * 4);
    decoding->rowPointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
      decoding->rowPointers[y] = decoding->whole.data() + std::size_t(y) * width * 4;
    png_read_image(png, decoding->rowPointers.data());
    for (png_uint_32 y = 0; y < height; ++y)
      decoding->scaler->addRow(decoding->rowPointers[y]);
  } else {
    decoding->row.resize(std::size_t(width) * 4);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, decoding->row.data(), nullptr);
      decoding->scaler->addRow(decoding->row.data());
    }
  }
  // The end is read too, so that a damaged last chunk does not pass.
  png_read_end(png, nullptr);
  return true;
}

bool decodePNG(const NSData& data, Decoding& decoding) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  PNGSource source{data.bytes(), data.length(), 0};
  const bool decoded = info && readPNG(png, info, &source, &decoding);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return decoded;
}

// --- JPEG, through libjpeg-turbo ---

// A progressive JPEG may hold any number of scans, each a full pass over the image; real files have about ten.
constexpr int kMaximumJPEGScans = 500;

struct JPEGErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  // A file that ends early is padded by libjpeg with a fake end marker and decodes as grey: a truncated download
  // must not show as an image.
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF)
    jpegFail(info);
}

void jpegSilent(j_common_ptr) {}

void jpegProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaximumJPEGScans)
    jpegFail(info);
}

// libjpeg-turbo writes the four bytes of cairo's native-endian ARGB word directly.
constexpr J_COLOR_SPACE kNativeARGB = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Only C frames of libjpeg lie between setjmp and longjmp; everything that lives longer is in `decoding`.
bool readJPEG(jpeg_decompress_struct* info, const NSData* data, Decoding* decoding) {
  JPEGErrorManager* errors = reinterpret_cast<JPEGErrorManager*>(info->err);
  if (setjmp(errors->jump))
    return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, data->bytes(), static_cast<unsigned long>(data->length()));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || !withinLimit(info->image_width, info->image_height))
    return false;
  decoding->picture = {int(info->image_width), int(info->image_height)};
  if (decoding->headerOnly)
    return true;
  const PixelSize wanted = coveringSize(decoding->picture, decoding->cover);
  info->out_color_space = kNativeARGB;
  // The DCT's own scaling by M/8 is the cheapest way down: take the least M that still covers what is wanted.
  for (unsigned eighths = 1; eighths <= 8; ++eighths) {
    info->scale_num = eighths;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    if (int(info->output_width) >= wanted.width && int(info->output_height) >= wanted.height)
      break;
  }
  if (info->scale_num < 8)
    // Reduced in the DCT already: chroma is scaled up by repeating rather than by interpolating, which costs less
    // (its scaled transforms cost the same either way).
    info->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(info);
  const PixelSize output{int(info->output_width), int(info->output_height)};
  // The DCT's size covers what is wanted and is at most a quarter more each way: kept as it is, which costs a
  // little memory and saves averaging every pixel once more.
  if (std::uint64_t(output.width) * 4 <= std::uint64_t(wanted.width) * 5 + 4 &&
      std::uint64_t(output.height) * 4 <= std::uint64_t(wanted.height) * 5 + 4)
    decoding->keepSource = true;
  // For one drawing the rest is left to the drawing library's filter, which weighs every source pixel by its share
  // where the average here gives whole pixels to one target each: thumbnails keep their fine detail.
  if (decoding->drawnFiltered)
    decoding->keepSource = true;
  if (!decoding->start(output))
    return false;
  if (!decoding->scaler) {
    while (info->output_scanline < info->output_height) {
      JSAMPROW row =
          reinterpret_cast<JSAMPROW>(decoding->pixels.get() + std::size_t(info->output_scanline) * output.width);
      jpeg_read_scanlines(info, &row, 1);
    }
  } else {
    decoding->row.resize(std::size_t(output.width) * 4);
    JSAMPROW row = decoding->row.data();
    while (info->output_scanline < info->output_height) {
      jpeg_read_scanlines(info, &row, 1);
      decoding->scaler->addRow(row);
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

bool decodeJPEG(const NSData& data, Decoding& decoding) {
  jpeg_decompress_struct info{};
  JPEGErrorManager errors;
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegFail;
  errors.base.emit_message = jpegMessage;
  errors.base.output_message = jpegSilent;
  progress.progress_monitor = jpegProgress;
  info.progress = &progress;
  const bool decoded = readJPEG(&info, &data, &decoding);
  jpeg_destroy_decompress(&info);
  return decoded;
}

// Decodes (or with `decoding.headerOnly`, checks the header of) a PNG or JPEG picture; false for any other data.
bool decodeAny(const NSData& data, Decoding& decoding) {
  if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
    return decodePNG(data, decoding);
  if (startsWith(data, {0xFF, 0xD8, 0xFF}))
    return decodeJPEG(data, decoding);
  return false;
}
} // namespace

// The data of an image decoded when drawn, and the bitmap decoded from it so far. The mutex makes the first
// drawings of one image from several threads decode once.
struct UIImage::Encoded {
  Ref<NSData> data;
  std::mutex mutex;
  Ref<UIImage> bitmap; // the largest decoding so far
  bool failed = false; // damaged data, or pixels over the budget: nothing is drawn any more
};

UIImage::UIImage(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale)
    : pixelWidth_(width), pixelHeight_(height), scale_(std::isfinite(scale) && scale > 0 ? scale : 1),
      pixels_(std::move(pixels)), words_(pixels_.data()) {}

void UIImage::FreePixels::operator()(std::uint32_t* pixels) const {
  std::free(pixels);
}

UIImage::UIImage(int width, int height, DecodedPixels pixels, CGFloat scale)
    : pixelWidth_(width), pixelHeight_(height), scale_(std::isfinite(scale) && scale > 0 ? scale : 1),
      decoded_(std::move(pixels)), words_(decoded_.get()) {}

UIImage::~UIImage() {
  if (budgeted_)
    decodedBudget().inUse.fetch_sub(budgeted_);
}

void UIImage::setDecodedMemoryLimit(std::uint64_t bytes) {
  decodedBudget().limit.store(bytes);
}

std::uint64_t UIImage::decodedMemoryLimit() {
  return decodedBudget().limit.load();
}

std::uint64_t UIImage::decodedMemoryInUse() {
  return decodedBudget().inUse.load();
}

Ref<UIImage> UIImage::decode(const Ref<NSData>& data, CGFloat scale, CGSize coverPixels, bool drawnFiltered) {
  if (!data)
    return nullptr;
  Decoding decoding;
  decoding.cover = coverPixels;
  decoding.drawnFiltered = drawnFiltered;
  if (!decodeAny(*data, decoding))
    return nullptr;
  auto image =
      std::make_shared<UIImage>(decoding.target.width, decoding.target.height, std::move(decoding.pixels), scale);
  if (!(decoding.target == decoding.picture))
    image->pointSize_ = CGSize{decoding.picture.width / image->scale_, decoding.picture.height / image->scale_};
  // The working buffers go with `decoding`; the pixels stay counted for as long as the image lives.
  image->budgeted_ = decoding.kept.handOver();
  return image;
}

Ref<UIImage> UIImage::imageWithDataScale(const Ref<NSData>& data, CGFloat scale) {
  return decode(data, scale, CGSizeZero);
}

Ref<UIImage> UIImage::imageWithDataCoveringPixelSize(const Ref<NSData>& data, CGSize pixelSize) {
  return decode(data, 1, pixelSize);
}

Ref<UIImage> UIImage::imageWithDataDecodedWhenDrawn(const Ref<NSData>& data, CGFloat scale) {
  if (!data)
    return nullptr;
  Decoding header;
  header.headerOnly = true;
  if (!decodeAny(*data, header))
    return nullptr;
  // The data is kept until the image goes, so it counts like pixels: a notification of many large files must not
  // hold them all beyond the budget.
  Reservation kept;
  if (!kept.reserve(data->length(), header.picture.width, header.picture.height))
    return nullptr;
  auto image =
      std::make_shared<UIImage>(header.picture.width, header.picture.height, std::vector<std::uint32_t>(), scale);
  image->words_ = nullptr;
  image->encoded_ = std::make_unique<Encoded>();
  image->encoded_->data = as<NSMutableData>(data) ? NSData::dataWithBytes(data->span()) : data;
  image->budgeted_ = kept.handOver();
  return image;
}

Ref<const UIImage> UIImage::bitmapCoveringPixelSize(CGSize pixelSize) const {
  if (!encoded_)
    return self<UIImage>();
  std::lock_guard lock(encoded_->mutex);
  return bitmapLocked(pixelSize);
}

void UIImage::prepareBitmapCoveringPixelSize(CGSize pixelSize) const {
  if (!encoded_)
    return;
  std::unique_lock lock(encoded_->mutex, std::try_to_lock);
  // Another thread decodes this image now: it is left to that one.
  if (lock.owns_lock())
    bitmapLocked(pixelSize);
}

Ref<UIImage> UIImage::keptBitmapCoveringLocked(CGSize pixelSize) const {
  const PixelSize wanted = coveringSize({pixelWidth_, pixelHeight_}, pixelSize);
  const Ref<UIImage>& kept = encoded_->bitmap;
  return kept && kept->pixelWidth_ >= wanted.width && kept->pixelHeight_ >= wanted.height ? kept : nullptr;
}

Ref<const UIImage> UIImage::bitmapLocked(CGSize pixelSize) const {
  if (encoded_->failed)
    return nullptr;
  if (Ref<UIImage> kept = keptBitmapCoveringLocked(pixelSize))
    return kept;
  // A larger bitmap replaces the smaller one; a drawing that still holds the smaller one keeps it alive until done.
  Ref<UIImage> bitmap = decode(encoded_->data, scale_, pixelSize, true);
  if (!bitmap) {
    encoded_->failed = true;
    encoded_->bitmap.reset();
    return nullptr;
  }
  encoded_->bitmap = std::move(bitmap);
  return encoded_->bitmap;
}

std::uint64_t UIImage::decodingBudgetBound(CGSize pixelSize) const {
  if (!encoded_)
    return 0;
  std::lock_guard lock(encoded_->mutex);
  if (encoded_->failed || keptBitmapCoveringLocked(pixelSize))
    return 0;
  // The pixels kept are at most the picture's; so are the working buffers (an interlaced PNG's whole image).
  return std::uint64_t(pixelWidth_) * std::uint64_t(pixelHeight_) * 4 * 2;
}

CGSize UIImage::decodedPixelSize() const {
  if (!encoded_)
    return {CGFloat(pixelWidth_), CGFloat(pixelHeight_)};
  std::lock_guard lock(encoded_->mutex);
  if (!encoded_->bitmap)
    return CGSizeZero;
  return {CGFloat(encoded_->bitmap->pixelWidth_), CGFloat(encoded_->bitmap->pixelHeight_)};
}

const unsigned char* UIImage::pixels() const {
  if (!encoded_)
    return reinterpret_cast<const unsigned char*>(words_);
  // The full size is the largest bitmap there is: once kept, no drawing replaces it, so the pointer stays valid.
  Ref<const UIImage> bitmap = bitmapCoveringPixelSize(CGSizeZero);
  return bitmap ? bitmap->pixels() : nullptr;
}

Ref<UIImage> UIImage::imageWithPixels(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale) {
  if (width <= 0 || height <= 0 || !withinLimit(std::uint64_t(width), std::uint64_t(height)) ||
      pixels.size() != std::size_t(width) * std::size_t(height))
    return nullptr;
  return std::make_shared<UIImage>(width, height, std::move(pixels), scale);
}

std::uint32_t UIImage::pixelAt(int x, int y) const {
  if (encoded_) {
    Ref<const UIImage> bitmap = bitmapCoveringPixelSize(CGSizeZero);
    return bitmap ? bitmap->pixelAt(x, y) : 0;
  }
  if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_)
    return 0;
  return words_[std::size_t(y) * std::size_t(pixelWidth_) + std::size_t(x)];
}

std::string UIImage::description() const {
  CGSize points = size();
  return Format("<%s: %p>, {%g, %g}", className(), static_cast<const void*>(this), points.width, points.height);
}

Ref<UIImage> UIImage::imageWithSize(CGSize size, CGFloat scale) {
  if (!std::isfinite(scale) || scale <= 0)
    scale = 1;
  const double width = std::ceil(size.width * scale), height = std::ceil(size.height * scale);
  if (!std::isfinite(width) || !std::isfinite(height) || !(size.width > 0) || !(size.height > 0) ||
      width * height > double(kMaximumPixelCount))
    return nullptr;
  auto image = imageWithPixels(int(width), int(height), std::vector<std::uint32_t>(std::size_t(width * height)), scale);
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
  const Ref<NSBundle> source = bundle ? bundle : NSBundle::mainBundle();
  double displayScale = traits ? traits->displayScale() : 0;
  if (!(displayScale >= 1))
    displayScale = UITraitCollection::currentTraitCollection()->displayScale();
  const int largest = std::clamp(int(std::lround(displayScale)), 1, 9);

  std::string_view base = name;
  std::vector<std::string_view> types = {"png", "jpg"};
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    base = name.substr(0, dot);
    types = {name.substr(dot + 1)};
  }
  for (std::string_view type : types)
    for (int scale = largest; scale >= 1; --scale) {
      std::string variant(base);
      if (scale > 1) {
        variant += '@';
        variant += std::to_string(scale);
        variant += 'x';
      }
      if (auto path = source->pathForResource(variant, type)) {
        auto data = dataWithContentsOfFile(path->string());
        return data ? imageWithDataScale(data, scale) : nullptr;
      }
    }
  return nullptr;
}
