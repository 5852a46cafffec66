#include "platform/uikit/rendering/ViewRenderer.h"

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/files/AtomicFileWriter.h"
#include "platform/foundation/text/NSString.h"
#include "platform/uikit/rendering/internal/PNGWriter.h"
#include "platform/uikit/views/UIImageView.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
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
  if (alpha < 1)
    cairo_push_group(cr);

  if (const Ref<UIColor>& background = view.backgroundColor()) {
    UIColorRGBA c = background->rgba(view.traitCollection());
    if (c.alpha > 0) {
      roundedRect(cr, 0, 0, w, h, radius);
      cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
      cairo_fill(cr);
    }
  }

  cairo_save(cr);
  if (layer.masksToBounds()) {
    roundedRect(cr, 0, 0, w, h, radius);
    cairo_clip(cr);
  }
  CGPoint scroll = view.bounds().origin;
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

// The pictures that drawView draws, in its order, with the device pixels each covers.
void addPicturesDrawn(const UIView& view, CGFloat scale, std::vector<UIImageView::DrawnPicture>& pictures) {
  // The same tests as drawView's.
  if (view.isHidden() || std::clamp(view.presentationAlpha(), 0.0, 1.0) <= 0)
    return;
  if (const auto* imageView = dynamic_cast<const UIImageView*>(&view))
    imageView->addPicturesDrawn(scale, pictures);
  for (const Ref<UIView>& child : view.subviews())
    addPicturesDrawn(*child, scale, pictures);
}

// Decodes the pictures of a drawing on a second thread while the drawing goes on, from the last picture drawn
// towards the first, which the drawing itself decodes as it comes to them: where the two meet, one waits for the
// other's decoding of a picture, or finds it done. Only each picture's first drawing is decoded ahead, at the size
// that drawing asks for, so that every drawing gets the bitmap it would get alone. And only when all of them fit in
// the budget together, whatever their order: otherwise the drawing decodes them alone, in its own order, and the
// same pictures as ever are left out.
class DecodingAhead {
public:
  DecodingAhead(const UIView& view, CGFloat scale) {
    std::vector<UIImageView::DrawnPicture> drawn;
    addPicturesDrawn(view, scale, drawn);
    std::uint64_t bound = 0;
    std::unordered_set<const UIImage*> seen;
    for (auto& picture : drawn) {
      bound += picture.image->decodingBudgetBound(picture.pixelSize);
      if (seen.insert(picture.image.get()).second)
        pictures_.push_back(std::move(picture));
    }
    const std::uint64_t limit = UIImage::decodedMemoryLimit(), used = UIImage::decodedMemoryInUse();
    if (bound == 0 || used > limit || bound > limit - used || pictures_.size() < 2)
      return;
    try {
      thread_ = std::thread([this] {
        for (auto picture = pictures_.rbegin(); picture != pictures_.rend() && !stop_.load(); ++picture)
          picture->image->prepareBitmapCoveringPixelSize(picture->pixelSize);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the drawing decodes everything itself.
    }
  }
  DecodingAhead(const DecodingAhead&) = delete;
  DecodingAhead& operator=(const DecodingAhead&) = delete;
  // Once the drawing is done, nothing is left to decode ahead.
  ~DecodingAhead() {
    stop_.store(true);
    if (thread_.joinable())
      thread_.join();
  }

private:
  std::vector<UIImageView::DrawnPicture> pictures_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Limits the pixel count like decoded images, so that a runaway frame cannot ask for gigabytes. A drawing call that
// fails leaves cairo in an error state in which every later call does nothing: the status is checked once all is
// drawn, and a failure is the rendering's, never a silently blank view. `problem` says why there is no surface.
SurfacePtr render(const UIView& view, CGFloat scale, std::string* problem) {
  if (!(scale > 0) || !std::isfinite(scale))
    scale = 1;
  CGRect bounds = view.bounds();
  double pw = std::ceil(bounds.size.width * scale), ph = std::ceil(bounds.size.height * scale);
  if (!(pw >= 1 && ph >= 1) || pw * ph > static_cast<double>(UIImage::kMaximumPixelCount) ||
      pw > UIImage::kMaximumSide || ph > UIImage::kMaximumSide) {
    *problem = "The view is empty or too large to render.";
    return nullptr;
  }
  // Started before the surface is made and cleared, which takes a while for a large one.
  DecodingAhead ahead(view, scale);
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph)));
  if (cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    *problem = std::string("The image could not be made: ") + cairo_status_to_string(status);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, scale, scale);
  // The root is drawn at the image's origin, wherever its frame lies in its superview.
  cairo_translate(cr, -view.frame().origin.x, -view.frame().origin.y);
  drawView(cr, view);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    *problem = std::string("The view could not be drawn: ") + cairo_status_to_string(status);
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  return surface;
}

// Where the PNG goes: written whole or not at all, so that a failed rendering leaves no half-written picture and the
// reason of a failed write is the system's own. A device or FIFO (standard output, a pipe) is written as it is, and a
// link keeps pointing at the new picture. The picture gets the mode any new file of the user gets.
class PNGFile {
public:
  explicit PNGFile(const std::string& path)
      : file_(path, {.followSymbolicLink = true, .writeSpecialFilesInPlace = true}) {}

  // False with `problem` set when nothing could be written.
  bool write(cairo_surface_t* surface, std::string* problem) {
    if (!file_.open(&error_))
      return failWith(problem, error_->localizedDescription());
    const cairo_status_t status = detail::writeSurfaceAsPNG(surface, writeChunk, this);
    if (error_)
      return failWith(problem, error_->localizedDescription());
    if (status != CAIRO_STATUS_SUCCESS) {
      file_.discard();
      return failWith(problem, std::string("The image could not be encoded: ") + cairo_status_to_string(status));
    }
    if (!file_.commit(&error_))
      return failWith(problem, error_->localizedDescription());
    return true;
  }

private:
  static bool failWith(std::string* problem, std::string text) {
    *problem = std::move(text);
    return false;
  }
  static cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<PNGFile*>(closure);
    if (file->error_ || !file->file_.write({data, length}, &file->error_))
      return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
  }

  AtomicFileWriter file_;
  Ref<Error> error_;
};

} // namespace

bool renderViewToPNG(const Ref<UIView>& view, const std::string& path, CGFloat scale, Ref<Error>* error) {
  auto fail = [&](std::int64_t code, const std::string& reason) {
    setError(error, Error::errorWithDomain(
                        NSCocoaErrorDomain, code,
                        NSDictionary::dictionaryWithObjectsAndKeys(
                            {{Str(NSFilePathErrorKey), Str(path)}, {Str(NSLocalizedDescriptionKey), Str(reason)}})));
    return false;
  };
  if (!view)
    return fail(NSFileWriteUnknownError, "There is no view to render.");
  std::string problem;
  SurfacePtr surface = render(*view, scale, &problem);
  if (!surface)
    return fail(NSFileWriteUnknownError, problem);
  PNGFile file(path);
  if (!file.write(surface.get(), &problem))
    return fail(NSFileWriteUnknownError, problem);
  return true;
}

Ref<UIImage> renderViewToImage(const Ref<UIView>& view, CGFloat scale) {
  if (!view)
    return nullptr;
  std::string problem;
  SurfacePtr surface = render(*view, scale, &problem);
  if (!surface)
    return nullptr;
  int w = cairo_image_surface_get_width(surface.get()), h = cairo_image_surface_get_height(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w) * 4);
  return UIImage::imageWithPixels(w, h, std::move(pixels), scale);
}
