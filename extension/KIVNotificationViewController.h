// KIVNotificationViewController: the extension's principal class. The notification host makes it by name (the
// class registry's factory), loads its view, and hands it every notification to show.
//
//   auto controller = as<KIVNotificationViewController>(
//       ClassRegistry::shared().classNamed("KIVNotificationViewController")->makeInstance());
//   controller->view();                               // builds the notification view into the root view
//   controller->didReceiveNotification(notification); // loads every image; look 0 is selected
//   MainRunLoop::shared().runUntilIdle();             // the selected pair reaches the large views
//
// Each notification replaces the view model (the previous one is let go), reloads the strip, selects the first
// look and subscribes to the view model's selected pair, delivered on the main thread; the subscription refers to
// the controller weakly and lasts as long as the controller. The controller is the strip's data source and its
// flow-layout delegate: thumbnails of 80 × 96 points, section insets 15 / 16 / 15 / 0, and a tap writes the look's
// index to the view model. A notification with an odd number of attachments raises the view model's exception and
// leaves the controller as it was. Main thread only.
#pragma once

#include "extension/KIVNotificationView.h"
#include "extension/KIVNotificationViewModel.h"
#include "platform/notifications/UNNotificationContentExtension.h"
#include "platform/signals/Disposable.h"
#include "platform/uikit/views/UICollectionView.h"
#include "platform/uikit/views/UIViewController.h"

#include <vector>

class KIVNotificationViewController : public UIViewController,
                                      public UICollectionViewDataSource,
                                      public UICollectionViewDelegateFlowLayout,
                                      public UNNotificationContentExtension {
  CR_OBJECT_CLASS(KIVNotificationViewController, UIViewController)

public:
  // The toolkit's handling, then `setupNotificationView`.
  void viewDidLoad() override;
  // Makes `notificationView`, becomes its delegate and data source, and pins it to the root view's edges.
  void setupNotificationView();

  void didReceiveNotification(const Ref<UNNotification>& notification) override;

  // --- data source: one item per look ---
  NSInteger numberOfItemsInSection(const Ref<UICollectionView>& collectionView, NSInteger section) override;
  Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<UICollectionView>& collectionView,
                                                   const Ref<NSIndexPath>& indexPath) override;
  // --- delegate ---
  void didSelectItemAtIndexPath(const Ref<UICollectionView>& collectionView,
                                const Ref<NSIndexPath>& indexPath) override;
  CGSize sizeForItemAtIndexPath(const Ref<UICollectionView>& collectionView, const Ref<UICollectionViewLayout>& layout,
                                const Ref<NSIndexPath>& indexPath) override;
  UIEdgeInsets insetForSectionAtIndex(const Ref<UICollectionView>& collectionView,
                                      const Ref<UICollectionViewLayout>& layout, NSInteger section) override;

  const Ref<KIVNotificationView>& notificationView() const { return notificationView_; }
  void setNotificationView(Ref<KIVNotificationView> notificationView);
  // nullptr until the first notification arrives. Observable ("viewModel").
  const Ref<KIVNotificationViewModel>& viewModel() const { return viewModel_; }

private:
  Ref<KIVNotificationView> notificationView_;
  Ref<KIVNotificationViewModel> viewModel_;
  // Never disposed: each ends with the controller, which it observes.
  std::vector<Disposable> selectedImagesSubscriptions_;
};
