// UIViewController: owns a view tree and its life cycle: the view is made on first access of `view()` by
// `loadView`, then `viewDidLoad` runs once.
//
//   class Controller : public UIViewController {
//     CR_OBJECT_CLASS(Controller, UIViewController)
//    public:
//     void viewDidLoad() override { UIViewController::viewDidLoad(); view()->addSubview(content_); }
//   };
//   auto controller = std::make_shared<Controller>();
//   controller->view();  // loads: loadView, then viewDidLoad
//
// The default `loadView` makes a plain view the size of the main screen. Main thread only.
#pragma once

#include "platform/uikit/views/UIView.h"

class UIViewController : public Object {
  CR_OBJECT_CLASS(UIViewController, Object)

public:
  // The root view, loaded on first access.
  const Ref<UIView>& view();
  // Replaces the root view without loading (the host may hand one in before first access).
  void setView(Ref<UIView> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets `view` (setView); overrides make their own root view.
  virtual void loadView();
  // Runs once, after the view has loaded. Overrides call the toolkit's first.
  virtual void viewDidLoad() {}

private:
  Ref<UIView> view_;
  bool loading_ = false;
};
