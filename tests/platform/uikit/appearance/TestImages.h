// Small PNG and JPEG files made in memory for tests, with libpng's and libjpeg's encoders.
//
//   auto png = testimages::png(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});  // RGBA, row by row
//   auto jpeg = testimages::jpeg(8, 8, 200, 40, 40);                     // one solid colour
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace testimages {

// Encodes with libpng's simplified API in two calls. The first call, with a null buffer, only
// reports the needed byte count in size. The second writes into a buffer of that size, and the
// resize trims it to the bytes actually written. rgba must hold width * height * 4 bytes, rows
// packed with no padding (row stride 0). Any libpng failure throws with libpng's message.
inline std::vector<std::uint8_t> png(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image;
  // libpng requires png_image to be zeroed, apart from the version, before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  out.resize(size);
  return out;
}

// Compresses one solid RGB colour at quality 95 into a memory buffer that libjpeg allocates. The
// same row is written for every scanline. With progressive set, libjpeg's simple progression
// script is used, so both baseline and progressive decoding can be exercised.
inline std::vector<std::uint8_t> jpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      bool progressive = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour fields must already be set when it runs.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // This must follow jpeg_set_defaults, which resets the scan script to a single baseline scan.
  if (progressive)
    jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = r;
    row[3 * x + 1] = g;
    row[3 * x + 2] = b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the compressor is destroyed. The buffer from jpeg_mem_dest
  // belongs to the caller and is released with free.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A PNG assembled chunk by chunk from raw scanlines (each with its filter byte), for headers that libpng's encoder
// would not write in a test's time: huge sizes of nearly no data, odd bit depths.
inline std::vector<std::uint8_t> pngFromScanlines(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                                  std::uint8_t colorType, const std::vector<std::uint8_t>& scanlines) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends x as four bytes, most significant first, which is the byte order PNG uses for every
  // integer.
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8)
      v.push_back(static_cast<std::uint8_t>(x >> shift));
  };
  // A chunk is length, type, body and CRC. The CRC covers the type and body but not the length,
  // which is why those two are gathered into one vector before the checksum.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
    be32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<std::uint8_t> header;
  be32(header, width);
  be32(header, height);
  // Bit depth and colour type are passed through unchecked. The three zeros select PNG's standard
  // compression and filter methods and no interlacing.
  header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
  chunk("IHDR", header);
  // compressBound gives the worst-case output size, so compress2 at level 9 always has room;
  // packedSize then holds the real length. scanlines must already start each row with its filter
  // byte, because nothing is filtered here.
  uLongf packedSize = compressBound(static_cast<uLong>(scanlines.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, scanlines.data(), static_cast<uLong>(scanlines.size()), 9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  packed.resize(packedSize);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

} // namespace testimages
