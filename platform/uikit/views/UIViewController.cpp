#include "platform/uikit/views/UIViewController.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/uikit/appearance/UIScreen.h"

CR_DEFINE_CLASS_WITH(UIViewController, Object,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<UIViewController>(); }); })

const Ref<UIView>& UIViewController::view() {
  // A viewDidLoad that reads `view` must get the loaded view, not start loading again.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_)
      view_ = UIView::create<UIView>(UIScreen::mainScreen()->bounds());
    viewDidLoad();
    loading_ = false;
  }
  return view_;
}

void UIViewController::loadView() {
  setView(UIView::create<UIView>(UIScreen::mainScreen()->bounds()));
}
