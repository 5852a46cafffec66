#include "platform/uikit/rendering/internal/PNGWriter.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace detail {
namespace {

// Without branches, four words at a time where the processor has vectors: a screen is mostly opaque pixels.
bool rowOpaque(const std::uint32_t* words, int width) {
  std::uint32_t all = 0xFF000000u;
  int x = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_set1_epi32(-1);
  for (; x + 4 <= width; x += 4)
    lanes = _mm_and_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x)));
  lanes = _mm_and_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
  lanes = _mm_and_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
  all &= std::uint32_t(_mm_cvtsi128_si32(lanes));
#endif
  for (; x < width; ++x)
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
    pixel[0] = static_cast<unsigned char>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
    pixel[1] = static_cast<unsigned char>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
    pixel[2] = static_cast<unsigned char>(((p & 0xFF) * 255 + a / 2) / a);
  }
}

// The "sub" filter: the filter byte, then every byte less the one a pixel to its left (the first pixel as it is).
void subFilter(const unsigned char* raw, std::size_t length, int bytesPerPixel, unsigned char* line) {
  line[0] = 1;
  const std::size_t step = std::size_t(bytesPerPixel), first = std::min(step, length);
  std::memcpy(line + 1, raw, first);
  std::size_t i = first;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each less the byte one pixel before it.
  for (; i + 16 <= length; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i - step));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1 + i), _mm_sub_epi8(here, left));
  }
#endif
  for (; i < length; ++i)
    line[1 + i] = static_cast<unsigned char>(raw[i] - raw[i - step]);
}

// An opaque row as R, G, B, A bytes, filtered: the first pixel as it is, then each less the one to its left. A
// difference of words byte by byte is the difference of their bytes in any order, so the words are subtracted first
// and the bytes put in order after.
void filterOpaqueRGBARow(const std::uint32_t* words, int width, unsigned char* line) {
  auto rgba = [](std::uint32_t p) {
    if constexpr (std::endian::native == std::endian::little)
      return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    else
      return std::rotl(p, 8);
  };
  line[0] = 1;
  const std::uint32_t first = rgba(words[0]);
  std::memcpy(line + 1, &first, 4);
  int x = 1;
#if defined(__SSE2__)
  const __m128i alphaGreen = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
  for (; x + 4 <= width; x += 4) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x - 1));
    const __m128i d = _mm_sub_epi8(here, left);
    const __m128i ordered =
        _mm_or_si128(_mm_and_si128(d, alphaGreen), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(d, 16), low),
                                                                _mm_slli_epi32(_mm_and_si128(d, low), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1 + std::size_t(x) * 4), ordered);
  }
#endif
  for (; x < width; ++x) {
    const std::uint32_t here = rgba(words[x]), left = rgba(words[x - 1]);
    unsigned char a[4], b[4];
    std::memcpy(a, &here, 4);
    std::memcpy(b, &left, 4);
    for (int i = 0; i < 4; ++i)
      line[1 + std::size_t(x) * 4 + std::size_t(i)] = static_cast<unsigned char>(a[i] - b[i]);
  }
}

// zlib's Adler-32 of the bytes, continuing from `adler`; sixteen bytes at a time where the processor has vectors.
uLong adler32Of(uLong adler, const unsigned char* bytes, std::size_t length) {
#if defined(__SSE2__)
  constexpr std::uint32_t kModulus = 65521;
  // The most bytes after which the sums, taken modulo kModulus before, still fit in 32 bits (zlib's NMAX).
  constexpr std::size_t kBlock = 5552;
  std::uint64_t s1 = adler & 0xFFFF, s2 = (adler >> 16) & 0xFFFF;
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  auto total = [](__m128i lanes) {
    alignas(16) std::uint32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
    return std::uint64_t(parts[0]) + parts[1] + parts[2] + parts[3];
  };
  while (length >= 16) {
    const std::size_t n = std::min(length, kBlock) & ~std::size_t(15);
    // Over the block: the sum of its bytes, the sum of those sums before each 16 bytes (each such sum counts 16
    // times more in s2), and each byte weighted by its distance from the end of its 16.
    __m128i sums = zero, sumsBefore = zero, weighted = zero;
    for (const unsigned char* end = bytes + n; bytes != end; bytes += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      sumsBefore = _mm_add_epi32(sumsBefore, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(chunk, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(chunk, zero), firstWeights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(chunk, zero), lastWeights));
    }
    s2 = (s2 + s1 * n + 16 * total(sumsBefore) + total(weighted)) % kModulus;
    s1 = (s1 + total(sums)) % kModulus;
    length -= n;
  }
  for (; length > 0; --length) {
    s1 += *bytes++;
    s2 += s1;
  }
  return uLong((s2 % kModulus) << 16 | (s1 % kModulus));
#else
  return adler32_z(adler, bytes, length);
#endif
}

struct Image {
  const unsigned char* data;
  int width, height, stride;
  bool rgb;
  std::size_t lineBytes() const { return 1 + std::size_t(width) * (rgb ? 3 : 4); }
};

// Where compressed bytes go: false stops the compression.
class Output {
public:
  virtual bool put(const unsigned char* bytes, std::size_t length) = 0;

protected:
  ~Output() = default;
};

// One run of rows, filtered and compressed as a raw deflate stream of its own. A piece that is not the last ends on
// a byte boundary with an empty stored block (a sync flush) and no final block, so that the pieces written one after
// the other, behind one zlib header and before one checksum of all the rows, are one valid zlib stream.
struct Piece {
  int firstRow = 0, endRow = 0;
  bool last = false;
  uLong adler = adler32(0, nullptr, 0); // of this piece's filtered rows
  uLong length = 0;                     // their byte count
  enum class Result { compressed, outputFailed, failed } result = Result::failed;

  void compress(const Image& image, Output& output) noexcept {
    try {
      result = run(image, output);
    } catch (const std::bad_alloc&) {
      result = Result::failed;
    }
  }

private:
  Result run(const Image& image, Output& output) {
    z_stream stream{};
    // Z_RLE: only runs (matches one pixel's bytes back, which the sub filter turns into runs of zeros) are looked
    // for, so no window of earlier pieces is missed and every level compresses alike.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK)
      return Result::failed;
    struct End {
      z_stream* stream;
      ~End() { deflateEnd(stream); }
    } end{&stream};

    const std::size_t lineBytes = image.lineBytes();
    // Rows go to zlib in batches of about 64 KiB: fewer calls, and the lines stay in the cache.
    const std::size_t batchRows = std::max<std::size_t>(1, (std::size_t(64) << 10) / lineBytes);
    std::vector<unsigned char> raw(lineBytes - 1), lines(batchRows * lineBytes);
    std::array<unsigned char, 64 * 1024> out;
    for (int y = firstRow; y < endRow;) {
      const int rows = int(std::min<std::size_t>(batchRows, std::size_t(endRow - y)));
      for (int i = 0; i < rows; ++i, ++y) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(image.data + std::ptrdiff_t(y) * image.stride);
        unsigned char* line = lines.data() + std::size_t(i) * lineBytes;
        if (!image.rgb && rowOpaque(words, image.width)) {
          filterOpaqueRGBARow(words, image.width, line);
          continue;
        }
        convertRow(words, image.width, image.rgb, raw.data());
        subFilter(raw.data(), raw.size(), image.rgb ? 3 : 4, line);
      }
      const std::size_t length = std::size_t(rows) * lineBytes;
      adler = adler32Of(adler, lines.data(), length);
      this->length += uLong(length);
      const int flush = y < endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      stream.next_in = lines.data();
      stream.avail_in = static_cast<uInt>(length);
      // Until zlib takes all the input and, when flushing, leaves room to spare (it is done then).
      for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR)
          return Result::failed;
        const std::size_t produced = out.size() - stream.avail_out;
        if (produced > 0 && !output.put(out.data(), produced))
          return Result::outputFailed;
        if (status == Z_STREAM_END || (stream.avail_in == 0 && stream.avail_out > 0))
          break;
      }
    }
    return Result::compressed;
  }
};

// Compressed bytes kept in memory until the pieces before them are written.
class Held final : public Output {
public:
  bool put(const unsigned char* bytes, std::size_t length) override {
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    return true;
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
  std::vector<unsigned char> bytes_;
};

// The PNG file through the caller's write function: chunks with their CRCs, the image data cut into IDAT chunks.
class ChunkWriter final : public Output {
public:
  ChunkWriter(cairo_write_func_t write, void* closure) : write_(write), closure_(closure) {}

  bool failed() const { return failed_; }

  bool raw(const unsigned char* bytes, std::size_t length) {
    while (!failed_ && length > 0) {
      const unsigned int part = static_cast<unsigned int>(std::min<std::size_t>(length, UINT_MAX));
      if (write_(closure_, bytes, part) != CAIRO_STATUS_SUCCESS)
        failed_ = true;
      bytes += part;
      length -= part;
    }
    return !failed_;
  }

  bool chunk(const char type[4], const unsigned char* bytes, std::size_t length) {
    unsigned char head[8];
    putBigEndian(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32_z(crc32(0, nullptr, 0), head + 4, 4);
    if (length > 0) // a null buffer would restart the CRC
      crc = crc32_z(crc, bytes, length);
    unsigned char tail[4];
    putBigEndian(tail, std::uint32_t(crc));
    return raw(head, 8) && raw(bytes, length) && raw(tail, 4);
  }

  // Image data, gathered into IDAT chunks of kDataChunk bytes.
  bool put(const unsigned char* bytes, std::size_t length) override {
    while (length > 0) {
      const std::size_t part = std::min(length, kDataChunk - data_.size());
      data_.insert(data_.end(), bytes, bytes + part);
      bytes += part;
      length -= part;
      if (data_.size() == kDataChunk && !flushData())
        return false;
    }
    return !failed_;
  }

  bool flushData() {
    if (data_.empty())
      return !failed_;
    const bool written = chunk("IDAT", data_.data(), data_.size());
    data_.clear();
    return written;
  }

  static void putBigEndian(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
  }

private:
  static constexpr std::size_t kDataChunk = 64 * 1024;
  cairo_write_func_t write_;
  void* closure_;
  std::vector<unsigned char> data_;
  bool failed_ = false;
};

// Filtered rows past this many bytes are compressed as two pieces at once, the second on a thread of its own. The
// split depends on the size alone, so that the file is the same on any machine.
constexpr std::size_t kTwoPiecesFrom = std::size_t(1) << 20;

cairo_status_t writePNG(const Image& image, cairo_write_func_t write, void* closure) {
  ChunkWriter file(write, closure);
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char header[13];
  ChunkWriter::putBigEndian(header, std::uint32_t(image.width));
  ChunkWriter::putBigEndian(header + 4, std::uint32_t(image.height));
  header[8] = 8;                                                // bits per channel
  header[9] = image.rgb ? 2 : 6;                                // colour type: RGB, or RGB with alpha
  header[10] = header[11] = 0;                                  // deflate; filters chosen per row
  header[12] = 0;                                               // not interlaced
  static constexpr unsigned char kZlibHeader[2] = {0x78, 0x01}; // deflate with a 32 KiB window, no dictionary
  if (!file.raw(kSignature, sizeof kSignature) || !file.chunk("IHDR", header, sizeof header) ||
      !file.put(kZlibHeader, sizeof kZlibHeader))
    return CAIRO_STATUS_WRITE_ERROR;

  const bool split = image.height >= 2 && image.lineBytes() * std::size_t(image.height) >= kTwoPiecesFrom;
  Piece first, second;
  first.endRow = split ? image.height / 2 : image.height;
  first.last = !split;
  second.firstRow = first.endRow;
  second.endRow = image.height;
  second.last = true;

  Held held;
  std::thread helper;
  if (split) {
    try {
      helper = std::thread([&] { second.compress(image, held); });
    } catch (const std::system_error&) {
      // No thread to be had: the second piece is compressed after the first, to the same bytes.
    }
  }
  // The first piece goes to the file as it is compressed, while the second is compressed beside it.
  first.compress(image, file);
  if (helper.joinable())
    helper.join();
  else if (split && first.result == Piece::Result::compressed)
    second.compress(image, held);

  if (first.result == Piece::Result::outputFailed || file.failed())
    return CAIRO_STATUS_WRITE_ERROR;
  if (first.result != Piece::Result::compressed || (split && second.result != Piece::Result::compressed))
    return CAIRO_STATUS_NO_MEMORY;
  uLong adler = first.adler;
  if (split) {
    if (!file.put(held.bytes().data(), held.bytes().size()))
      return CAIRO_STATUS_WRITE_ERROR;
    adler = adler32_combine(adler, second.adler, z_off_t(second.length));
  }
  unsigned char checksum[4];
  ChunkWriter::putBigEndian(checksum, std::uint32_t(adler));
  if (!file.put(checksum, sizeof checksum) || !file.flushData() || !file.chunk("IEND", nullptr, 0))
    return CAIRO_STATUS_WRITE_ERROR;
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

cairo_status_t writeSurfaceAsPNG(cairo_surface_t* surface, cairo_write_func_t write, void* closure) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return CAIRO_STATUS_SURFACE_TYPE_MISMATCH;
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || width <= 0 || height <= 0)
    return CAIRO_STATUS_INVALID_SIZE;
  const Image image{data, width, height, stride, opaque(data, width, height, stride)};
  try {
    return writePNG(image, write, closure);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

} // namespace detail
