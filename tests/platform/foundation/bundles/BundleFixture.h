// Builds small bundles in a temporary directory for tests: Info.plist (XML or binary), resources (PNG images among
// them) and `<language>.lproj/<Table>.strings` files. The directory is removed when the fixture goes away.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/text/NSString.h"

#include "tests/support/TemporaryFolder.h"

#include <cairo.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_bundles {

// A looked-up text, or "(null)" when there is none.
inline std::string text(const Ref<NSString>& s) {
  return s ? s->string() : "(null)";
}

inline std::vector<std::string> texts(const Ref<NSArray>& list) {
  std::vector<std::string> out;
  for (const Id& item : *list)
    out.push_back(as<NSString>(item)->string());
  return out;
}

enum class PlistFormat { XML, Binary };

// A property list of text values, written by libplist in either format.
inline std::vector<std::uint8_t> plistOfTexts(const std::map<std::string, std::string>& entries, PlistFormat format) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries)
    plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::XML)
    plist_to_xml(dict, &bytes, &length);
  else
    plist_to_bin(dict, &bytes, &length);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(bytes);
  plist_free(dict);
  return out;
}

// A PNG of `width` × `height` pixels, all one opaque colour (0xRRGGBB).
inline std::vector<std::uint8_t> png(int width, int height, std::uint32_t rgb) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<std::uint8_t> bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

class TemporaryBundle {
public:
  explicit TemporaryBundle(const std::string& name = "Test.bundle") : path_((root_ / name).string()) {
    std::filesystem::create_directories(path_);
  }
  TemporaryBundle(const TemporaryBundle&) = delete;
  TemporaryBundle& operator=(const TemporaryBundle&) = delete;

  const std::string& path() const { return path_; }

  // Writes `bytes` at `relative` inside the bundle, making folders as needed.
  void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write(const std::string& relative, const std::string& text) const { write(relative, bytesOf(text)); }
  void writeInfo(const std::map<std::string, std::string>& entries, PlistFormat format = PlistFormat::XML) const {
    write("Info.plist", plistOfTexts(entries, format));
  }
  void writeTable(const std::string& localization, const std::string& table, const std::string& text) const {
    write(localization + ".lproj/" + table + ".strings", text);
  }

private:
  TemporaryFolder root_{"cr-bundle"};
  std::string path_;
};

} // namespace testing_bundles
