/*
 * Turns each notification into what the screen shows. The attachments become a new view model, the
 * strip reloads from it and selects look 0, and a subscription forwards the selected image pair to
 * the view's large images. As the strip's data source and delegate, the controller answers counts,
 * thumbnails and taps from the current viewModel_, and each answer does nothing harmful while that
 * is still absent.
 */
#include "extension/KIVNotificationViewController.h"

#include "extension/KIVConstants.h"
#include "extension/KIVNotificationCell.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/notifications/UNNotification.h"
#include "platform/signals/Signal.h"
#include "platform/signals/Tuple.h"
#include "platform/uikit/views/LayoutConstraint.h"

CR_DEFINE_CLASS_WITH(KIVNotificationViewController, UIViewController, [](ClassInfo& c) {
  c.addProperty<KIVNotificationViewController>("notificationView", &KIVNotificationViewController::notificationView,
                                               &KIVNotificationViewController::setNotificationView);
  c.addReadOnlyProperty<KIVNotificationViewController>("viewModel", &KIVNotificationViewController::viewModel);
  c.addProtocol("UICollectionViewDataSource");
  c.addProtocol("UICollectionViewDelegate");
  c.addProtocol("UICollectionViewDelegateFlowLayout");
  c.addProtocol(UNNotificationContentExtensionProtocol);
  c.setFactory([] { return std::make_shared<KIVNotificationViewController>(); });
})

void KIVNotificationViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setupNotificationView();
}

void KIVNotificationViewController::setupNotificationView() {
  setNotificationView(UIView::create<KIVNotificationView>(CGRectZero));
  // The view holds the controller weakly in both roles, so the controller, which owns the view,
  // forms no retain cycle.
  auto me = self<KIVNotificationViewController>();
  notificationView_->setDelegate(me);
  notificationView_->setDataSource(me);
  view()->addSubview(notificationView_);
  makeConstraints(notificationView_).edges().equalTo(view());
}

void KIVNotificationViewController::setNotificationView(Ref<KIVNotificationView> notificationView) {
  notificationView_ = std::move(notificationView);
  didChangeValueForKey("notificationView");
}

void KIVNotificationViewController::didReceiveNotification(const Ref<UNNotification>& notification) {
  const auto& content = notification->request()->content();
  // If model creation raises on an odd attachment count, this assignment never happens, and the
  // previous view model and view stay as they were.
  viewModel_ = KIVNotificationViewModel::initWithAttachments(content->attachments());
  didChangeValueForKey("viewModel");

  // The reload comes after the new view model is stored, so the strip's count and cells come from
  // it. The delegate call inside reloadData writes index 0 to the view model.
  notificationView_->reloadData();

  WeakRef<KIVNotificationViewController> weakSelf = self<KIVNotificationViewController>();
  // Observed through the controller's key path, so delivered values follow whichever view model
  // viewModel_ holds.
  selectedImagesSubscriptions_.push_back(Signal::observe(self<Object>(), "viewModel.selectedImages")
                                             .deliverOnMainThread()
                                             .subscribe([weakSelf](const Id& value) {
                                               auto me = weakSelf.lock();
                                               auto pair = as<Tuple>(value);
                                               // Nothing changes if the controller is already gone
                                               // or the value is not a Tuple.
                                               if (!me || !pair)
                                                 return;
                                               me->notificationView_->setBeforeImage(pair->firstAs<UIImage>());
                                               me->notificationView_->setAfterImage(pair->secondAs<UIImage>());
                                             }));

  notificationView_->setTitle(content->title());
  notificationView_->setBody(content->body());
}

NSInteger KIVNotificationViewController::numberOfItemsInSection(const Ref<UICollectionView>&, NSInteger) {
  return viewModel_ ? static_cast<NSInteger>(viewModel_->numberOfImages()) : 0;
}

Ref<UICollectionViewCell>
KIVNotificationViewController::cellForItemAtIndexPath(const Ref<UICollectionView>& collectionView,
                                                      const Ref<NSIndexPath>& indexPath) {
  auto cell = as<KIVNotificationCell>(
      collectionView->dequeueReusableCellWithReuseIdentifier(KIVNotificationCellReuseIdentifier, indexPath));
  // The thumbnail is the look's after image. It is nullptr when the file could not be read.
  if (viewModel_)
    cell->setImage(viewModel_->imageForIndex(static_cast<std::uint64_t>(indexPath->row())));
  return cell;
}

void KIVNotificationViewController::didSelectItemAtIndexPath(const Ref<UICollectionView>&,
                                                             const Ref<NSIndexPath>& indexPath) {
  if (viewModel_)
    viewModel_->setSelectedIndex(static_cast<std::uint64_t>(indexPath->row()));
}

CGSize KIVNotificationViewController::sizeForItemAtIndexPath(const Ref<UICollectionView>&,
                                                             const Ref<UICollectionViewLayout>&,
                                                             const Ref<NSIndexPath>&) {
  return KIVThumbnailSize;
}

UIEdgeInsets KIVNotificationViewController::insetForSectionAtIndex(const Ref<UICollectionView>&,
                                                                   const Ref<UICollectionViewLayout>&, NSInteger) {
  // The order is top, left, bottom, right. The left inset of 16 lines the first thumbnail up with
  // the heading's 16-point margin.
  return {15, 16, 15, 0};
}
