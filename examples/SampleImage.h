// SampleImage: deterministic test pictures written as baseline JPEGs with libjpeg, for the sample notification,
// the end-to-end tests and the benchmarks. The same arguments always give the same pixels.
//
//   writeSolidJPEG("/tmp/red.jpg", 64, 48, {255, 0, 0});
//   writeLookJPEG("/tmp/look0-after.jpg", 0, true, 540, 675);
//
// Both return false (and leave no promise about the file) when the file cannot be written.
#pragma once

#include <cstdint>
#include <string>

struct SampleColor {
  std::uint8_t red, green, blue;
};

// The picture of one look: a sky gradient, a sun and two rows of hills in the colours of `look` (0, 1, 2 have
// clearly different palettes; higher numbers cycle through hues). The before picture is the same scene dull and
// dark, the after picture vivid, so the two sides of the presentation differ at a glance.
bool writeLookJPEG(const std::string& path, int look, bool after, int width, int height, int quality = 88);

// A picture of one colour, for checks that read colours back from a rendering.
bool writeSolidJPEG(const std::string& path, int width, int height, SampleColor color, int quality = 95);
