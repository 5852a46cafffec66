// KIVNotificationView: the notification's content from top to bottom: title, body, the selected look's before and
// after images side by side, the "More Looks" heading and the strip of thumbnails.
//
//   auto view = UIView::create<KIVNotificationView>(CGRectZero);  // builds the whole tree
//   view->setDelegate(controller);
//   view->setDataSource(controller);
//   view->reloadData();                   // reloads the strip, selects look 0 and tells the delegate
//   view->setBeforeImage(pair->firstAs<UIImage>());  // cross-fades over half a second
//
// Every subview is placed by constraints; the chain from the title's top to the strip's bottom gives the view its
// fitting height for a width. All labels use the process-wide text size (`textSize`), fixed before `main` from the
// main screen's width: min(width × 0.042, 18) points.
//
// The setters do nothing when the value does not change: `setTitle` and `setBody` also ignore an absent text, so a
// notification without one keeps what is shown; a text longer than kMaximumShownCharacters shows its beginning
// ended by an ellipsis (the property keeps the whole text); `setBeforeImage` and `setAfterImage` animate a new image in
// over 0.5 s and take an absent one at once. The data source and delegate are passed on to the strip and held weakly,
// as the strip holds them: the controller that owns this view is usually both. Main thread only.
#pragma once

#include <cstddef>

#include "platform/foundation/text/NSString.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/appearance/UIImage.h"
#include "platform/uikit/views/UICollectionView.h"
#include "platform/uikit/views/UIImageView.h"
#include "platform/uikit/views/UILabel.h"

class KIVNotificationView : public UIView {
  CR_OBJECT_CLASS(KIVNotificationView, UIView)

public:
  // The most characters (user-perceived ones) that the title or the body shows. The phone's push payloads hold 4 KB
  // at most, so nothing longer comes from the service; a longer text, from elsewhere, would only make a view taller
  // than any picture of it.
  static constexpr std::size_t kMaximumShownCharacters = 4000;

  // The size in points of every label's font, computed once before `main`.
  static double textSize();

  // The toolkit's initialisation, then `setup`.
  void initWithFrame(CGRect frame) override;
  // Builds the tree, in this order: title, body, before image, after image, heading, strip.
  void setup();
  void setupTitleLabel();
  void setupBodyLabel();
  void setupBeforeImageView();
  void setupAfterImageView();
  void setupCollectionViewTitle();
  void setupCollectionView();

  // Reloads the strip, selects its first item without animation or scrolling, and tells the delegate of that
  // selection (a selection made in code does not reach it by itself).
  void reloadData();

  const Ref<NSString>& title() const { return title_; }
  void setTitle(Ref<NSString> title);
  const Ref<NSString>& body() const { return body_; }
  void setBody(Ref<NSString> body);
  const Ref<UIImage>& afterImage() const { return afterImage_; }
  void setAfterImage(Ref<UIImage> afterImage);
  const Ref<UIImage>& beforeImage() const { return beforeImage_; }
  void setBeforeImage(Ref<UIImage> beforeImage);
  Ref<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const Ref<UICollectionViewDataSource>& dataSource);
  Ref<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<UICollectionViewDelegate>& delegate);

  const Ref<UILabel>& titleLabel() const { return titleLabel_; }
  const Ref<UILabel>& bodyLabel() const { return bodyLabel_; }
  const Ref<UIImageView>& afterImageView() const { return afterImageView_; }
  const Ref<UIImageView>& beforeImageView() const { return beforeImageView_; }
  const Ref<UILabel>& collectionViewTitle() const { return collectionViewTitle_; }
  const Ref<UICollectionView>& collectionView() const { return collectionView_; }

private:
  static void showImage(const Ref<UIImageView>& imageView, Ref<UIImage>& stored, Ref<UIImage> image);

  Ref<NSString> title_;
  Ref<NSString> body_;
  Ref<UIImage> afterImage_;
  Ref<UIImage> beforeImage_;
  WeakRef<UICollectionViewDataSource> dataSource_;
  WeakRef<UICollectionViewDelegate> delegate_;
  Ref<UILabel> titleLabel_;
  Ref<UILabel> bodyLabel_;
  Ref<UIImageView> afterImageView_;
  Ref<UIImageView> beforeImageView_;
  Ref<UILabel> collectionViewTitle_;
  Ref<UICollectionView> collectionView_;
};
