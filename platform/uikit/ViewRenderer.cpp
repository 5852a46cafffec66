/*
 * Renders a view tree into a cairo ARGB32 surface and then writes it out as a PNG file or copies
 * it into a UIImage. render sizes the surface from the root's bounds and the scale, and drawView
 * then recurses through the subviews. Each view is drawn in its own frame coordinates with its
 * presentation alpha, corner radius and border width, so a running animation is captured at its
 * current point. A hidden or fully transparent view is skipped together with its whole subtree.
 */
#include "platform/uikit/ViewRenderer.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is clamped to half the shorter side: a 100 by 40 rectangle with radius 30 draws
  // with 20, making the short ends semicircles.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // A new sub-path keeps the first arc from being joined by a line to any current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

UIColorRGBA rgbaOf(const CGColorRef& color) {
  if (!color)
    return {};
  const CGFloat* c = CGColorGetComponents(color);
  // A monochrome colour holds grey and alpha, so the grey is copied into red, green and blue.
  if (CGColorGetColorSpaceModel(color) == CGColorSpaceModel::Monochrome)
    return {c[0], c[0], c[0], c[1]};
  return {c[0], c[1], c[2], c[3]};
}

void drawView(cairo_t* cr, const UIView& view) {
  double alpha = std::clamp(view.presentationAlpha(), 0.0, 1.0);
  if (view.isHidden() || alpha <= 0)
    return;
  CGRect frame = view.frame();
  double w = frame.size.width, h = frame.size.height;
  const CALayer& layer = *view.layer();
  double radius = std::max(0.0, layer.presentationCornerRadius());

  cairo_save(cr);
  cairo_translate(cr, frame.origin.x, frame.origin.y);
  // The subtree is drawn into a group that is painted once with alpha, so overlapping children do
  // not show through each other.
  if (alpha < 1)
    cairo_push_group(cr);

  if (const Ref<UIColor>& background = view.backgroundColor()) {
    UIColorRGBA c = background->rgba();
    if (c.alpha > 0) {
      roundedRect(cr, 0, 0, w, h, radius);
      cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
      cairo_fill(cr);
    }
  }

  cairo_save(cr);
  // The restore below undoes this clip, so the border is drawn outside it.
  if (layer.masksToBounds()) {
    roundedRect(cr, 0, 0, w, h, radius);
    cairo_clip(cr);
  }
  CGPoint scroll = view.bounds().origin;
  // The bounds origin shifts the content and the subviews, as scrolling does.
  cairo_translate(cr, -scroll.x, -scroll.y);
  view.drawContent(cr);
  for (const Ref<UIView>& child : view.subviews())
    drawView(cr, *child);
  cairo_restore(cr);

  double border = layer.presentationBorderWidth();
  if (border > 0) {
    UIColorRGBA c = rgbaOf(layer.borderColor());
    // The border lies inside the bounds, following the corner radius.
    double inset = std::min(border, std::min(w, h) / 2) / 2;
    roundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, radius - inset);
    cairo_set_line_width(cr, 2 * inset);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_stroke(cr);
  }

  if (alpha < 1) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Limits the pixel count like decoded images, so that a runaway frame cannot ask for gigabytes.
SurfacePtr render(const UIView& view, CGFloat scale) {
  if (!(scale > 0) || !std::isfinite(scale))
    scale = 1;
  CGRect bounds = view.bounds();
  // The surface size comes from the bounds, rounded up; a size below one pixel, NaN included,
  // fails the check.
  double pw = std::ceil(bounds.size.width * scale), ph = std::ceil(bounds.size.height * scale);
  if (!(pw >= 1 && ph >= 1) || pw * ph > static_cast<double>(UIImage::kMaximumPixelCount))
    return nullptr;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, scale, scale);
  // The root is drawn at the image's origin, wherever its frame lies in its superview.
  cairo_translate(cr, -view.frame().origin.x, -view.frame().origin.y);
  drawView(cr, view);
  cairo_destroy(cr);
  // Flushed before the pixels go to the PNG writer or to the copy below.
  cairo_surface_flush(surface.get());
  return surface;
}

} // namespace

bool renderViewToPNG(const Ref<UIView>& view, const std::string& path, CGFloat scale, Ref<Error>* error) {
  // Every failure carries the path and a readable reason in the error's user info, and returns
  // false.
  auto fail = [&](std::int64_t code, const std::string& reason) {
    setError(error, Error::errorWithDomain(
                        NSCocoaErrorDomain, code,
                        NSDictionary::dictionaryWithObjectsAndKeys(
                            {{Str(NSFilePathErrorKey), Str(path)}, {Str(NSLocalizedDescriptionKey), Str(reason)}})));
    return false;
  };
  if (!view)
    return fail(NSFileWriteUnknownError, "There is no view to render.");
  SurfacePtr surface = render(*view, scale);
  if (!surface)
    return fail(NSFileWriteUnknownError, "The view is empty or too large to render.");
  cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    return fail(NSFileWriteUnknownError,
                std::string("The image could not be written: ") + cairo_status_to_string(status));
  return true;
}

Ref<UIImage> renderViewToImage(const Ref<UIView>& view, CGFloat scale) {
  if (!view)
    return nullptr;
  SurfacePtr surface = render(*view, scale);
  if (!surface)
    return nullptr;
  int w = cairo_image_surface_get_width(surface.get()), h = cairo_image_surface_get_height(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Rows are copied one at a time because cairo's stride may be longer than four bytes per pixel.
  // ARGB32 is premultiplied and native-endian, the same word layout the image decoders produce.
  for (int y = 0; y < h; ++y)
    std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w) * 4);
  return UIImage::imageWithPixels(w, h, std::move(pixels), scale);
}
