/*
 * Builds the notification's view tree once, at initialisation, and afterwards only changes what it
 * shows. setup runs the builders in a fixed order because each builder's constraints refer to
 * views made by earlier ones, and the vertical chain from the title's top to the strip's bottom
 * gives the view its height. Setters store a value and push it to its subview only when it
 * changes: texts pass through shownText, images through showImage. The data source and delegate
 * are held weakly and handed on to the strip, and reloadData reports the first item's selection to
 * the delegate itself.
 */
#include "extension/KIVNotificationView.h"

#include "CRKit/device/CRLocalizationTable.h"
#include "extension/KIVConstants.h"
#include "extension/KIVLocalization.h"
#include "extension/KIVNotificationCell.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/uikit/appearance/UIScreen.h"
#include "platform/uikit/views/LayoutConstraint.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Fixed before main, from the screen the extension starts on; later size changes keep it.
const double kTextSize = std::min(UIScreen::mainScreen()->bounds().size.width * 0.042, 18.0);

constexpr CGFloat kMargin = 16;
constexpr CGFloat kSectionSpacing = 20;
constexpr CGFloat kStripHeight = 110;
constexpr CGFloat kThumbnailSpacing = 10;
constexpr NSTimeInterval kImageAnimationDuration = 0.5;

// True only when a value is already stored and isEqual to the new one, so with nothing stored even
// an absent new value counts as a change.
bool sameObject(const Id& current, const Id& next) {
  return current && current->isEqual(next.get());
}

// The text a label shows: at most KIVNotificationView::kMaximumShownCharacters user-perceived characters, a longer
// text cut at a character boundary and ended with an ellipsis.
std::string shownText(const std::string& text) {
  constexpr std::size_t limit = KIVNotificationView::kMaximumShownCharacters;
  if (text.size() <= limit) // no more bytes than allowed characters: nothing to cut
    return text;
  // ICU works in UTF-16, so the break iterator's offsets below index into `unicode`, not into the
  // bytes of `text`.
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status))
    return text.substr(0, limit); // not reached with a working ICU; never more than the limit either way
  characters->setText(unicode);
  // Starting at offset 0, each next() moves over one character, so `end` becomes the boundary
  // after the limit-th character, or DONE if the text runs out first.
  std::int32_t end = characters->first();
  for (std::size_t count = 0; count < limit && end != icu::BreakIterator::DONE; ++count)
    end = characters->next();
  // Example: 3000 three-byte characters make 9000 bytes and pass the byte test, but the iterator
  // runs out after 3000 characters, so the text is kept whole. A text of 4001 ASCII characters
  // stops at offset 4000 and is cut.
  if (end == icu::BreakIterator::DONE || end >= unicode.length())
    return text;
  std::string cut;
  unicode.tempSubString(0, end).toUTF8String(cut);
  return cut + "\u2026";
}

} // namespace

// Registers the properties by name for key-value access, with the subviews read-only, and a
// factory that makes the view through UIView::create.
CR_DEFINE_CLASS_WITH(KIVNotificationView, UIView, [](ClassInfo& c) {
  c.addProperty<KIVNotificationView>("title", &KIVNotificationView::title, &KIVNotificationView::setTitle);
  c.addProperty<KIVNotificationView>("body", &KIVNotificationView::body, &KIVNotificationView::setBody);
  c.addProperty<KIVNotificationView>("afterImage", &KIVNotificationView::afterImage,
                                     &KIVNotificationView::setAfterImage);
  c.addProperty<KIVNotificationView>("beforeImage", &KIVNotificationView::beforeImage,
                                     &KIVNotificationView::setBeforeImage);
  c.addReadOnlyProperty<KIVNotificationView>("titleLabel", &KIVNotificationView::titleLabel);
  c.addReadOnlyProperty<KIVNotificationView>("bodyLabel", &KIVNotificationView::bodyLabel);
  c.addReadOnlyProperty<KIVNotificationView>("afterImageView", &KIVNotificationView::afterImageView);
  c.addReadOnlyProperty<KIVNotificationView>("beforeImageView", &KIVNotificationView::beforeImageView);
  c.addReadOnlyProperty<KIVNotificationView>("collectionViewTitle", &KIVNotificationView::collectionViewTitle);
  c.addReadOnlyProperty<KIVNotificationView>("collectionView", &KIVNotificationView::collectionView);
  c.setFactory([] { return UIView::create<KIVNotificationView>(); });
})

double KIVNotificationView::textSize() {
  // Example: a 375-point-wide screen gives 375 × 0.042 = 15.75 points, and a 430-point one gives
  // 18.06, which is capped to 18.
  return kTextSize;
}

void KIVNotificationView::initWithFrame(CGRect frame) {
  UIView::initWithFrame(frame);
  setup();
}

void KIVNotificationView::setup() {
  setupTitleLabel();
  setupBodyLabel();
  setupBeforeImageView();
  setupAfterImageView();
  setupCollectionViewTitle();
  setupCollectionView();
}

void KIVNotificationView::setupTitleLabel() {
  titleLabel_ = UIView::create<UILabel>(CGRectZero);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setFont(UIFont::systemFontOfSize(kTextSize, UIFontWeightSemibold));
  addSubview(titleLabel_);
  auto root = self<UIView>();
  // The vertical gaps use high priority, not required, so Auto Layout can break them first if a
  // container forces a height the chain cannot reach.
  makeConstraints(titleLabel_).top().equalTo(root).offset(kSectionSpacing).priority(UILayoutPriorityDefaultHigh);
  makeConstraints(titleLabel_).left().equalTo(root).offset(kMargin);
}

void KIVNotificationView::setupBodyLabel() {
  bodyLabel_ = UIView::create<UILabel>(CGRectZero);
  bodyLabel_->setNumberOfLines(0);
  bodyLabel_->setFont(UIFont::systemFontOfSize(kTextSize, UIFontWeightRegular));
  addSubview(bodyLabel_);
  auto root = self<UIView>();
  // The body sits directly under the title. Both of its side edges are pinned, which fixes its
  // width and lets numberOfLines 0 wrap it to as many lines as it needs.
  makeConstraints(bodyLabel_).top().equalTo(titleLabel_, NSLayoutAttributeBottom);
  makeConstraints(bodyLabel_).right().equalTo(root).offset(-kMargin);
  makeConstraints(bodyLabel_).left().equalTo(root).offset(kMargin);
}

void KIVNotificationView::setupBeforeImageView() {
  beforeImageView_ = UIView::create<UIImageView>(CGRectZero);
  beforeImageView_->setContentMode(UIViewContentModeScaleAspectFill);
  beforeImageView_->setClipsToBounds(true);
  addSubview(beforeImageView_);
  auto root = self<UIView>();
  makeConstraints(beforeImageView_)
      .top()
      .equalTo(bodyLabel_, NSLayoutAttributeBottom)
      .offset(kSectionSpacing)
      .priority(UILayoutPriorityDefaultHigh);
  makeConstraints(beforeImageView_).left().equalTo(root);
  // Half the width less one point each, so that a two-point gap separates the pair.
  makeConstraints(beforeImageView_).width().equalTo(root).multipliedBy(0.5).offset(-1);
  // The height depends on the whole view's width, not the image's. For a 375-point view each image
  // is 186.5 × 281.25 points, with 2 points between them.
  makeConstraints(beforeImageView_).height().equalTo(root, NSLayoutAttributeWidth).multipliedBy(0.75);
}

void KIVNotificationView::setupAfterImageView() {
  afterImageView_ = UIView::create<UIImageView>(CGRectZero);
  afterImageView_->setContentMode(UIViewContentModeScaleAspectFill);
  afterImageView_->setClipsToBounds(true);
  addSubview(afterImageView_);
  // The after image takes its size and vertical centre from the before image, so that view must
  // already be constrained when this runs.
  makeConstraints(afterImageView_).height().width().centerY().equalTo(beforeImageView_);
  makeConstraints(afterImageView_).right().equalTo(self<UIView>());
}

void KIVNotificationView::setupCollectionViewTitle() {
  collectionViewTitle_ = UIView::create<UILabel>(CGRectZero);
  collectionViewTitle_->setNumberOfLines(0);
  collectionViewTitle_->setFont(UIFont::systemFontOfSize(kTextSize, UIFontWeightSemibold));
  // The heading comes from the extension's registered localization table. Without that table, the
  // key itself is shown.
  auto table = as<CRLocalizationTable>(KIVLocalization::localizationTables()->objectForKey(KIVLocalizationTableName));
  collectionViewTitle_->setText(table ? (*table)["More Looks"]->string() : "More Looks");
  addSubview(collectionViewTitle_);
  auto root = self<UIView>();
  makeConstraints(collectionViewTitle_)
      .top()
      .equalTo(beforeImageView_, NSLayoutAttributeBottom)
      .offset(kSectionSpacing)
      .priority(UILayoutPriorityDefaultHigh);
  makeConstraints(collectionViewTitle_).right().equalTo(root);
  makeConstraints(collectionViewTitle_).left().equalTo(root).offset(kMargin);
}

void KIVNotificationView::setupCollectionView() {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  // In a horizontally scrolling flow layout, line spacing is the gap between columns of
  // thumbnails.
  layout->setMinimumLineSpacing(kThumbnailSpacing);
  collectionView_ = UICollectionView::createWithLayout(CGRectZero, layout);
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->registerClass<KIVNotificationCell>(KIVNotificationCellReuseIdentifier);
  addSubview(collectionView_);
  auto root = self<UIView>();
  makeConstraints(collectionView_).top().equalTo(collectionViewTitle_, NSLayoutAttributeBottom);
  makeConstraints(collectionView_).height().equalTo(kStripHeight);
  // The strip's bottom is pinned to the view's bottom, which closes the vertical chain that sizes
  // the view.
  makeConstraints(collectionView_).bottom().left().right().equalTo(root);
}

void KIVNotificationView::reloadData() {
  collectionView_->reloadData();
  auto first = NSIndexPath::indexPathForItem(0, 0);
  collectionView_->selectItemAtIndexPath(first, false, UICollectionViewScrollPositionNone);
  // With no delegate set, or one already released, the selection is still made but is reported to
  // no one.
  if (auto delegate = delegate_.lock())
    delegate->didSelectItemAtIndexPath(collectionView_, first);
}

void KIVNotificationView::setTitle(Ref<NSString> title) {
  if (!title || sameObject(title_, title))
    return;
  title_ = std::move(title);
  titleLabel_->setText(shownText(title_->string()));
}

void KIVNotificationView::setBody(Ref<NSString> body) {
  if (!body || sameObject(body_, body))
    return;
  body_ = std::move(body);
  bodyLabel_->setText(shownText(body_->string()));
}

void KIVNotificationView::showImage(const Ref<UIImageView>& imageView, Ref<UIImage>& stored, Ref<UIImage> image) {
  // When both the stored and the new image are absent, sameObject is false, so the view is still
  // cleared, with zero duration.
  if (sameObject(stored, image))
    return;
  // The stored image is replaced before the animation because the block reads `stored` by
  // reference.
  stored = std::move(image);
  // An image arriving fades in; taking one away is immediate.
  UIView::animateWithDuration(
      stored ? kImageAnimationDuration : 0, 0, UIViewAnimationOptionNone, [&] { imageView->setImage(stored); },
      nullptr);
}

void KIVNotificationView::setAfterImage(Ref<UIImage> afterImage) {
  showImage(afterImageView_, afterImage_, std::move(afterImage));
}

void KIVNotificationView::setBeforeImage(Ref<UIImage> beforeImage) {
  showImage(beforeImageView_, beforeImage_, std::move(beforeImage));
}

void KIVNotificationView::setDataSource(const Ref<UICollectionViewDataSource>& dataSource) {
  // Compared through lock(): a released source reads as nullptr, so passing nullptr after the old
  // source is gone is skipped too.
  if (dataSource_.lock() == dataSource)
    return;
  dataSource_ = dataSource;
  collectionView_->setDataSource(dataSource);
}

void KIVNotificationView::setDelegate(const Ref<UICollectionViewDelegate>& delegate) {
  if (delegate_.lock() == delegate)
    return;
  delegate_ = delegate;
  collectionView_->setDelegate(delegate);
}
