// CRImageLoader: the one door through which the kit's code loads images, so that a replacement (a cache, a test
// double) can be handed to that code instead. The loader itself adds nothing: each operation forwards unchanged to
// the toolkit's UIImage factory of the same name and returns its result.
//
//   auto loader = CRImageLoader::sharedInstance();
//   Ref<UIImage> logo = loader->imageNamed("logo");  // nullptr when there is no such image
//
// The shared loader is made on first use, once even when first uses race, and never destroyed. Loaders hold no
// state; every operation may be called from any thread. Subclasses override the virtual operations.
#pragma once

#include "platform/uikit/appearance/UIImage.h"

#include <string_view>

class CRImageLoader : public Object {
  CR_OBJECT_CLASS(CRImageLoader, Object)

public:
  static Ref<CRImageLoader> sharedInstance();

  virtual Ref<UIImage> imageNamed(std::string_view name) const { return UIImage::imageNamed(name); }
  virtual Ref<UIImage> imageNamed(std::string_view name, const Ref<NSBundle>& bundle,
                                  const Ref<UITraitCollection>& traits) const {
    return UIImage::imageNamed(name, bundle, traits);
  }
  virtual Ref<UIImage> imageWithContentsOfFile(std::string_view path) const {
    return UIImage::imageWithContentsOfFile(path);
  }
  virtual Ref<UIImage> imageWithData(const Ref<NSData>& data) const { return UIImage::imageWithData(data); }
};
