/*
 * Renders deterministic test pictures one pixel at a time and streams them into libjpeg.
 * writeLookJPEG and writeSolidJPEG each pass writeJPEG a callback that fills one pixel's three
 * bytes. writeJPEG calls that callback for every pixel of a row, then hands the finished row to
 * the compressor. Colours stay as doubles in 0..1 until toByte turns each channel into a byte.
 */
#include "examples/SampleImage.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Palette {
  double skyTop[3], skyBottom[3], sun[3], farHills[3], nearHills[3];
};

// Sunset, forest and ocean; looks past the third rotate the sunset palette's hues.
const Palette kPalettes[] = {
    {{0.20, 0.10, 0.45}, {1.00, 0.55, 0.25}, {1.00, 0.90, 0.40}, {0.55, 0.20, 0.35}, {0.25, 0.08, 0.20}},
    {{0.45, 0.75, 0.95}, {0.85, 0.95, 0.80}, {1.00, 1.00, 0.85}, {0.20, 0.55, 0.25}, {0.05, 0.30, 0.10}},
    {{0.05, 0.25, 0.55}, {0.40, 0.85, 0.95}, {0.95, 0.95, 1.00}, {0.05, 0.45, 0.65}, {0.00, 0.20, 0.40}},
};

// Only steps % 3 rotations run, since three rotations bring the triple back; steps 4 gives one
// rotation, so {0.20, 0.10, 0.45} becomes {0.10, 0.45, 0.20}.
void rotateHue(double rgb[3], int steps) {
  for (int i = 0; i < steps % 3; ++i)
    std::rotate(rgb, rgb + 1, rgb + 3);
}

// Clamping comes before scaling, so values pushed past 0..1 by the contrast step saturate instead
// of wrapping; for example 0.5 becomes lround(127.5), which is 128.
std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

bool writeJPEG(const std::string& path, int width, int height, int quality,
               const std::function<void(int x, int y, std::uint8_t* rgb)>& pixel) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // One row buffer is refilled for every scanline, so memory grows with the width, not with the
  // whole picture.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixel(x, y, &row[static_cast<std::size_t>(x) * 3]);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The stream's error flag is read before fclose, because the stream cannot be queried once it is
  // closed; the result is true only if both the writes and the close succeeded.
  bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

} // namespace

bool writeLookJPEG(const std::string& path, int look, bool after, int width, int height, int quality) {
  // The palette comes from look % 3 and its hue rotation from look / 3; look 4 gives the forest
  // palette rotated once.
  Palette p = kPalettes[look % 3];
  for (double* c : {p.skyTop, p.skyBottom, p.sun, p.farHills, p.nearHills})
    rotateHue(c, look / 3);
  const double w = width, h = height;
  return writeJPEG(path, width, height, quality, [&](int x, int y, std::uint8_t* rgb) {
    const double u = x / w, v = y / h;
    double c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = p.skyTop[i] + (p.skyBottom[i] - p.skyTop[i]) * v;
    const double sunX = 0.68, sunY = 0.38, sunR = 0.13;
    // The vertical distance is scaled by h / w, so the sun is round in pixels; at 540 by 675 it is
    // stretched by 1.25.
    const double du = u - sunX, dv = (v - sunY) * h / w;
    if (std::sqrt(du * du + dv * dv) < sunR)
      std::copy(p.sun, p.sun + 3, c);
    if (v > 0.55 + 0.06 * std::sin(u * 7.0 + look))
      std::copy(p.farHills, p.farHills + 3, c);
    // The near hills are tested after the far hills, so where the two bands overlap the near
    // colour wins.
    if (v > 0.70 + 0.05 * std::sin(u * 11.0 + 2.0 * look + 1.0))
      std::copy(p.nearHills, p.nearHills + 3, c);
    for (int i = 0; i < 3; ++i) {
      double value = c[i];
      if (after) {
        value = 0.5 + (value - 0.5) * 1.25; // more contrast
      } else {
        // The grey is taken from the unadjusted colour, so every channel blends toward the same
        // value and keeps only a quarter of its saturation before being dimmed to 70 percent.
        const double grey = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
        value = (grey + (value - grey) * 0.25) * 0.7; // washed out and underexposed
      }
      rgb[i] = toByte(value);
    }
  });
}

bool writeSolidJPEG(const std::string& path, int width, int height, SampleColor color, int quality) {
  return writeJPEG(path, width, height, quality, [&](int, int, std::uint8_t* rgb) {
    rgb[0] = color.red;
    rgb[1] = color.green;
    rgb[2] = color.blue;
  });
}
