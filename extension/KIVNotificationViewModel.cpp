#include "extension/KIVNotificationViewModel.h"

#include "CRKit/diagnostics/logging/CRLogger.h"
#include "extension/KIVConstants.h"
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/notifications/UNNotificationAttachment.h"
#include "platform/signals/Signal.h"

#include <vector>

CR_DEFINE_CLASS_WITH(KIVNotificationViewModel, Object, [](ClassInfo& c) {
  c.addProperty<KIVNotificationViewModel>("selectedIndex", &KIVNotificationViewModel::selectedIndex,
                                          &KIVNotificationViewModel::setSelectedIndex);
  c.addProperty<KIVNotificationViewModel>("selectedImages", &KIVNotificationViewModel::selectedImages,
                                          &KIVNotificationViewModel::setSelectedImages);
  c.addReadOnlyProperty<KIVNotificationViewModel>("model", &KIVNotificationViewModel::model);
  c.addProperty<KIVNotificationViewModel>("images", &KIVNotificationViewModel::images,
                                          &KIVNotificationViewModel::setImages);
})

namespace {
// Where the unreadable-image warning says it comes from, as the system has always reported it.
constexpr const char* kImageFromURLLogFile = "KIVNotificationViewModel";
constexpr int kImageFromURLLogLine = 67;
constexpr const char* kImageFromURLLogFormat = "Could not read image from URL: %@, recived the following error: %@";
} // namespace

KIVNotificationViewModel::KIVNotificationViewModel(Ref<KIVNotificationModel> model) : model_(std::move(model)) {}

Ref<KIVNotificationViewModel> KIVNotificationViewModel::initWithAttachments(const Ref<NSArray>& attachments) {
  auto viewModel = std::make_shared<KIVNotificationViewModel>(KIVNotificationModel::initWithAttachments(attachments));
  viewModel->setupBindings();
  return viewModel;
}

void KIVNotificationViewModel::setupBindings() {
  auto self = this->self<KIVNotificationViewModel>();
  WeakRef<KIVNotificationViewModel> weakSelf = self;

  Signal::observe(self, "selectedIndex").bindTo(self, "model.selectedIndex");

  Signal::observe(self, "model.imagesURL")
      .map([weakSelf](const Id& value) -> Id {
        auto strongSelf = weakSelf.lock();
        auto urlPairs = as<NSArray>(value);
        if (!strongSelf || !urlPairs)
          return NSArray::array();
        std::vector<Id> imagePairs;
        imagePairs.reserve(urlPairs->count());
        for (const Id& item : *urlPairs) {
          auto urls = as<Tuple>(item);
          auto before = strongSelf->imageFromURL(urls ? urls->firstAs<NSURL>() : nullptr);
          auto after = strongSelf->imageFromURL(urls ? urls->secondAs<NSURL>() : nullptr);
          imagePairs.push_back(Tuple::pack(before, after));
        }
        return NSArray::arrayWithVector(std::move(imagePairs));
      })
      .bindTo(self, "images");

  Signal::observe(self, "model.selectedIndex")
      .map([weakSelf](const Id& value) -> Id {
        auto strongSelf = weakSelf.lock();
        auto index = as<NSNumber>(value);
        // No look at that index (no attachments at all, or an index past the last look): an empty pair, which the
        // presentation shows as two empty images.
        if (!strongSelf || !index || index->unsignedLongLongValue() >= strongSelf->images()->count())
          return Tuple::pack(nullptr, nullptr);
        return strongSelf->images()->objectAtIndex(index->unsignedLongLongValue());
      })
      .bindTo(self, "selectedImages");
}

Ref<UIImage> KIVNotificationViewModel::imageFromURL(const Ref<NSURL>& url) const {
  Ref<Error> error;
  if (url && url->startAccessingSecurityScopedResource()) {
    // Outside input: only a regular file, and no larger than an attachment may be, is read.
    auto data = dataWithContentsOfRegularFileURL(*url, UNNotificationAttachment::maximumFileSize(), &error);
    url->stopAccessingSecurityScopedResource();
    // Read now, while access lasts; decoded only if a view draws it, at the size drawn: most looks' pictures are
    // never shown large, and the before pictures of looks not selected are never shown at all.
    if (!error && data)
      return UIImage::imageWithDataDecodedWhenDrawn(data);
  }
  CRLogger::sharedLogger().logWithFormat(kImageFromURLLogFormat, CRLogLevelWarning, kImageFromURLLogFile,
                                         kImageFromURLLogLine, KIVLogCategory, url, error);
  return nullptr;
}

Ref<UIImage> KIVNotificationViewModel::imageForIndex(std::uint64_t index) const {
  if (index >= images_->count())
    return nullptr;
  auto pair = as<Tuple>(images_->objectAtIndex(index));
  return pair ? pair->secondAs<UIImage>() : nullptr;
}

void KIVNotificationViewModel::setSelectedIndex(std::uint64_t selectedIndex) {
  selectedIndex_ = selectedIndex;
  didChangeValueForKey("selectedIndex");
}

void KIVNotificationViewModel::setSelectedImages(Ref<Tuple> selectedImages) {
  selectedImages_ = selectedImages ? std::move(selectedImages) : Tuple::pack(nullptr, nullptr);
  didChangeValueForKey("selectedImages");
}

void KIVNotificationViewModel::setImages(Ref<NSArray> images) {
  images_ = images ? std::move(images) : NSArray::array();
  didChangeValueForKey("images");
}
