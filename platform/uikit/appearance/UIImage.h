// UIImage: an immutable bitmap with a scale, decoded from PNG or JPEG data (at once, or when first drawn) or made
// from pixels.
//
//   auto image = UIImage::imageWithData(data);  // nullptr when the data is no decodable image
//   image->size();                              // in points: pixels divided by the scale
//   cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->pixels()), CAIRO_FORMAT_ARGB32,
//                                       image->pixelWidth(), image->pixelHeight(), image->stride());
//
// Pixels are stored the way cairo's CAIRO_FORMAT_ARGB32 wants them, so a renderer wraps them without copying: one
// native-endian 32-bit word per pixel, alpha in the top byte, then red, green, blue, with the colour premultiplied by
// alpha; rows `stride()` bytes apart, top row first. A surface made over them is only ever a source: the image
// never changes after it is made.
//
// Decoding outside input never crashes and never allocates without bound: data that is no PNG or JPEG, corrupt or
// truncated data (a JPEG that ends early included), an image of more than kMaximumPixelCount pixels, and one with a
// side over kMaximumSide (which the drawing library cannot take) all give nullptr; an image decoded when drawn finds
// damage past the header only then, and draws as nothing. Images are immutable and safe to share between threads;
// equality is identity.
//
// Pictures made from data share one process-wide memory budget (setDecodedMemoryLimit, 256 MiB unless set): the
// pixels of every live decoded image count against it, so do the working buffers of a decoding under way and the
// data that an image decoded when drawn keeps. A picture that would take the total past the budget is not decoded:
// it gives nullptr (draws as nothing), with a note on standard error. Images made from pixels by code do not count.
//
//   // A 4000 x 3000 photo shown in a view of 600 x 450 pixels keeps 600 x 450 pixels, not 48 MB.
//   auto shown = UIImage::imageWithDataCoveringPixelSize(data, CGSizeMake(600, 450));
//   // Decoded only if and when it is drawn, at the size it is drawn.
//   auto later = UIImage::imageWithDataDecodedWhenDrawn(data);
#pragma once

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/values/NSData.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/appearance/UITraitCollection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class UIImage : public Object {
  CR_OBJECT_CLASS(UIImage, Object)

public:
  // 100 megapixels: four hundred megabytes of pixels.
  static constexpr std::uint64_t kMaximumPixelCount = 100'000'000;
  // The longest side cairo draws: an image surface of more pixels a side fails, and with it every drawing call.
  static constexpr int kMaximumSide = 32767;
  static constexpr std::uint64_t kDefaultDecodedMemoryLimit = std::uint64_t(256) << 20;

  // The budget of decoded pictures, in bytes, for the whole process. Lowering it below what is in use keeps the
  // images that exist and refuses further ones.
  static void setDecodedMemoryLimit(std::uint64_t bytes);
  static std::uint64_t decodedMemoryLimit();
  // The bytes that live images made from data hold now: decoded pixels, and the data of images decoded when drawn.
  static std::uint64_t decodedMemoryInUse();

  // Decodes PNG or JPEG data at scale 1.
  static Ref<UIImage> imageWithData(const Ref<NSData>& data) { return imageWithDataScale(data, 1); }
  // A scale that is not a positive finite number is taken as 1.
  static Ref<UIImage> imageWithDataScale(const Ref<NSData>& data, CGFloat scale);
  // Decodes at scale 1 into no more pixels than it takes to cover `pixelSize` with the picture's own proportions
  // (what an aspect-fill view of that many pixels shows): a larger picture is scaled down while it is decoded (a
  // JPEG by its DCT scaling, then an area average; a PNG row by row), so no full-size copy is ever held. A smaller
  // one keeps its pixels. `size()` stays the picture's full size, so layout and content modes see the picture as
  // it is. A size that is not positive in both directions decodes at full size.
  static Ref<UIImage> imageWithDataCoveringPixelSize(const Ref<NSData>& data, CGSize pixelSize);
  // Keeps PNG or JPEG data to decode when the image is first drawn, as the platform's images do: only the header is
  // read now, so nullptr means data that is no PNG or JPEG, a damaged header, a picture over the size limits, or
  // data that does not fit in the budget. `size()`, `pixelWidth()` and `pixelHeight()` are the picture's own. Drawing
  // decodes through bitmapCoveringPixelSize, just large enough for the pixels drawn on the device, and keeps that
  // bitmap for later drawings that need no more; data that turns out damaged then, or pixels that do not fit in the
  // budget, make the image draw as nothing from then on. Mutable data is copied; immutable data is shared.
  static Ref<UIImage> imageWithDataDecodedWhenDrawn(const Ref<NSData>& data, CGFloat scale = 1);
  // An image over premultiplied ARGB32 pixels given row by row, `width` per row. nullptr when the sizes are not
  // positive, do not match the pixel count, or exceed kMaximumPixelCount.
  static Ref<UIImage> imageWithPixels(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale = 1);

  // A fully transparent image of `size` points at `scale`: ceil(size × scale) pixels each way, while `size()`
  // reports the given point size exactly. nullptr when a side is not positive and finite, or the pixels exceed
  // kMaximumPixelCount; a scale that is not a positive finite number is taken as 1.
  static Ref<UIImage> imageWithSize(CGSize size, CGFloat scale);

  // Loading from bundles and files. A name without extension means a PNG (then a JPEG) file. For display scale s
  // (the traits', else the device's), "name@sx", then each smaller "@Nx" down to "@2x", then the plain name are
  // tried, and the image gets the scale of the variant found. nullptr when no file is found or it does not decode.
  static Ref<UIImage> imageNamed(std::string_view name); // the main bundle, the current traits
  static Ref<UIImage> imageNamed(std::string_view name, const Ref<NSBundle>& bundle,
                                 const Ref<UITraitCollection>& traits);
  // The image in the file; a "@2x" or "@3x" at the end of the file's name sets its scale.
  static Ref<UIImage> imageWithContentsOfFile(std::string_view path);

  // The size in points.
  CGSize size() const { return pointSize_ ? *pointSize_ : CGSize{pixelWidth_ / scale_, pixelHeight_ / scale_}; }
  CGFloat scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // Bytes from one row to the next.
  int stride() const { return pixelWidth_ * 4; }
  // An image decoded when drawn decodes its full size for these two (nullptr and 0 when that fails); drawing uses
  // bitmapCoveringPixelSize instead.
  const unsigned char* pixels() const;
  // The premultiplied ARGB word at column `x` of row `y` (0 outside the image).
  std::uint32_t pixelAt(int x, int y) const;

  // The bitmap to draw the image from into `pixelSize` device pixels: the image itself when it holds its pixels.
  // One decoded when drawn decodes (once, thread-safely) pixels of the picture's proportions that cover `pixelSize`
  // (its full size for a size that is not positive), or reuses a larger bitmap kept from before; nullptr when the
  // data turned out damaged or the pixels did not fit in the budget. A PNG is averaged down to the least such size;
  // a JPEG stops at its DCT's scaling by eighths (less than twice that each way), which the drawing's filter takes
  // down with more care. The bitmap's `size()` is the image's.
  Ref<const UIImage> bitmapCoveringPixelSize(CGSize pixelSize) const;
  // Decodes as bitmapCoveringPixelSize does, ahead of a drawing on another thread, unless a thread is decoding this
  // image now: then it returns at once and leaves the decoding to that thread.
  void prepareBitmapCoveringPixelSize(CGSize pixelSize) const;
  // The most bytes that bitmapCoveringPixelSize(pixelSize) may yet take from the budget, counting its working
  // buffers: 0 when it needs no decoding (an image holding its pixels, a bitmap kept that covers the size, data
  // found damaged).
  std::uint64_t decodingBudgetBound(CGSize pixelSize) const;
  // The size of the pixels an image decoded when drawn holds now ({0, 0} before its first drawing); an image that
  // holds its pixels gives its pixel size.
  CGSize decodedPixelSize() const;

  // "<UIImage: 0x...>, {width, height}" with the size in points.
  std::string description() const override;

  // Use the factories; public for std::make_shared.
  UIImage(int width, int height, std::vector<std::uint32_t> pixels, CGFloat scale);
  // Takes pixels that a decoder wrote in full, so that they were never cleared first.
  struct FreePixels {
    void operator()(std::uint32_t* pixels) const;
  };
  using DecodedPixels = std::unique_ptr<std::uint32_t[], FreePixels>;
  UIImage(int width, int height, DecodedPixels pixels, CGFloat scale);
  ~UIImage() override;

private:
  struct Encoded;
  // `drawnFiltered`: a JPEG keeps the size its DCT scaling gives, for a drawing that filters it down.
  static Ref<UIImage> decode(const Ref<NSData>& data, CGFloat scale, CGSize coverPixels, bool drawnFiltered = false);
  // bitmapCoveringPixelSize with the mutex of `encoded_` held.
  Ref<const UIImage> bitmapLocked(CGSize pixelSize) const;
  // The bitmap kept from an earlier decoding when it covers `pixelSize`, else null; the mutex of `encoded_` held.
  Ref<UIImage> keptBitmapCoveringLocked(CGSize pixelSize) const;

  int pixelWidth_;
  int pixelHeight_;
  CGFloat scale_;
  std::vector<std::uint32_t> pixels_;
  DecodedPixels decoded_;            // a decoder's pixels, in place of pixels_
  const std::uint32_t* words_;       // whichever of the two holds the pixels
  std::optional<CGSize> pointSize_;  // set by imageWithSize, and by a decoding that scaled the picture down
  std::uint64_t budgeted_ = 0;       // bytes held against the decoded-picture budget
  std::unique_ptr<Encoded> encoded_; // the data of an image decoded when drawn, and what it decoded
};
