#include "platform/notifications/NSExtensionMain.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/time/MonotonicClock.h"
#include "platform/notifications/SecurityScopedAccess.h"
#include "platform/notifications/UNNotification.h"
#include "platform/notifications/UNNotificationAttachment.h"
#include "platform/notifications/UNNotificationContentExtension.h"
#include "platform/notifications/internal/AttachmentStore.h"
#include "platform/notifications/internal/HostInput.h"
#include "platform/uikit/appearance/UIImage.h"
#include "platform/uikit/appearance/UIScreen.h"
#include "platform/uikit/rendering/ViewRenderer.h"
#include "platform/uikit/views/UICollectionView.h"
#include "platform/uikit/views/UIViewController.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A failure the host reports and ends the run with.
struct HostFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the extension's Info.plist tells the host.
struct ExtensionInfo {
  std::string principalClass;
  std::vector<std::string> categories;
};

ExtensionInfo readExtensionInfo(const NSBundle& bundle) {
  const std::string plist = bundle.bundlePath()->string() + "/Info.plist";
  auto extension = as<NSDictionary>(bundle.objectForInfoDictionaryKey("NSExtension"));
  if (!extension)
    throw HostFailure("the extension's " + plist + " has no NSExtension dictionary");
  auto principal = as<NSString>(extension->objectForKey("NSExtensionPrincipalClass"));
  if (!principal || principal->empty())
    throw HostFailure("the extension's " + plist + " names no NSExtensionPrincipalClass");

  ExtensionInfo info{principal->string(), {}};
  if (auto attributes = as<NSDictionary>(extension->objectForKey("NSExtensionAttributes"))) {
    Id category = attributes->objectForKey("UNNotificationExtensionCategory");
    if (auto text = as<NSString>(category))
      info.categories.push_back(text->string());
    if (auto list = as<NSArray>(category))
      for (const Id& item : *list)
        if (auto text = as<NSString>(item))
          info.categories.push_back(text->string());
  }
  if (info.categories.empty())
    throw HostFailure("the extension's " + plist + " names no UNNotificationExtensionCategory");
  return info;
}

std::string joinQuoted(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts)
    joined += (joined.empty() ? "\"" : ", \"") + text + "\"";
  return joined;
}

Ref<NSString> optionalText(const std::optional<std::string>& text) {
  return text ? Str(*text) : nullptr;
}

// The first collection view of the tree, depth first: the strip whose items `--tap` names.
Ref<UICollectionView> findCollectionView(const Ref<UIView>& view) {
  if (auto found = as<UICollectionView>(view))
    return found;
  for (const auto& subview : view->subviews())
    if (auto found = findCollectionView(subview))
      return found;
  return nullptr;
}

// Gives the root view its fitting height for its width and lays the tree out, which also puts the visible cells of
// collection views on screen.
void fitToContent(const Ref<UIView>& root, CGFloat width) {
  CGSize fitting = root->systemLayoutSizeFittingSize({width, 0});
  root->setFrame(CGRectMake(0, 0, width, fitting.height));
  root->layoutIfNeeded();
}

// Runs the main loop until nothing is left to do. The host's clock stands still: whenever the loop is idle with a
// timer still set (an animation's end, a delay), the clock is moved on to that timer's fire date, so animations run
// to their end without waiting for real time.
void settle(const Ref<UIView>& root, CGFloat width) {
  auto& loop = MainRunLoop::shared();
  for (int turn = 0; turn < 100000; ++turn) {
    fitToContent(root, width);
    loop.runUntilIdle();
    if (loop.hasPendingWork())
      continue;
    const MonotonicClock::time_point next = loop.nextTimerDate();
    if (MonotonicClock::isStopped() && next != MonotonicClock::time_point::max()) {
      MonotonicClock::advanceTo(next);
      continue;
    }
    fitToContent(root, width);
    return;
  }
  throw HostFailure("the extension's view never came to rest");
}

int runHost(const detail::HostOptions& options, const std::string& program) {
  // The notification first: a bad file ends the run before the extension is started.
  const detail::NotificationFile file =
      detail::readNotificationFile(options.notificationPath, options.notificationLimit);
  // What the extension may take of outside input, as the phone bounds an extension's files and memory.
  UNNotificationAttachment::setMaximumFileSize(options.attachmentLimit);
  UIImage::setDecodedMemoryLimit(options.imageMemory);

  Ref<NSBundle> bundle = NSBundle::mainBundle();
  const ExtensionInfo info = readExtensionInfo(*bundle);
  if (file.category &&
      std::find(info.categories.begin(), info.categories.end(), *file.category) == info.categories.end())
    throw HostFailure("the notification's category \"" + *file.category + "\" is not the extension's (" +
                      joinQuoted(info.categories) + ")");

  const ClassInfo* principal = ClassRegistry::shared().classNamed(info.principalClass);
  Id instance = principal ? principal->makeInstance() : nullptr;
  auto controller = as<UIViewController>(instance);
  auto extension = std::dynamic_pointer_cast<UNNotificationContentExtension>(instance);
  if (!controller || !extension)
    throw HostFailure("the principal class \"" + info.principalClass +
                      "\" is no view controller adopting UNNotificationContentExtension");

  Ref<UIScreen> screen = UIScreen::mainScreen();
  const CGFloat width = screen->bounds().size.width;
  const Ref<UIView>& root = controller->view();
  root->setFrame(CGRectMake(0, 0, width, screen->bounds().size.height));
  // The platter the phone shows the extension on.
  root->setBackgroundColor(UIColor::systemBackgroundColor());

  detail::AttachmentStore store;
  auto attachments = NSMutableArray::array();
  for (std::size_t i = 0; i < file.attachments.size(); ++i) {
    std::optional<std::string> problem;
    auto url = store.add(file.attachments[i], i, &problem);
    if (problem)
      std::fprintf(stderr, "%s: attachment %s is handed on without its file: %s\n", program.c_str(),
                   file.attachments[i].c_str(), problem->c_str());
    attachments->addObject(UNNotificationAttachment::attachmentWithIdentifier(Str(std::to_string(i)), url));
  }
  SecurityScopedAccess::grantFolder(store.folder());

  auto content = UNNotificationContent::contentWithTitle(optionalText(file.title), optionalText(file.body),
                                                         optionalText(file.category), attachments);
  auto notification = UNNotification::notificationWithRequest(UNNotificationRequest::requestWithIdentifier(
      Str(std::filesystem::path(options.notificationPath).stem()), content));

  // The host shows a chosen moment, the one at which everything started has come to rest: nothing waits for real
  // time, and only `settle` moves the clock.
  MonotonicClock::stop();
  extension->didReceiveNotification(notification);
  settle(root, width);

  for (std::uint64_t tap : options.taps) {
    auto strip = findCollectionView(root);
    const NSInteger count = strip ? strip->numberOfItemsInSection(0) : 0;
    auto item = NSIndexPath::indexPathForItem(static_cast<NSInteger>(std::min<std::uint64_t>(tap, INT64_MAX)), 0);
    // A user taps only what is on screen: the strip is scrolled until the thumbnail is in view, then tapped.
    if (strip && static_cast<std::uint64_t>(count) > tap) {
      strip->scrollToItemAtIndexPath(item, UICollectionViewScrollPositionNone, false);
      fitToContent(root, width);
    }
    if (!strip || static_cast<std::uint64_t>(count) <= tap || !strip->tapItemAtIndexPath(item))
      throw HostFailure("there is no thumbnail " + std::to_string(tap) + " to tap: the notification shows " +
                        std::to_string(count) + (count == 1 ? " thumbnail" : " thumbnails"));
    settle(root, width);
  }

  if (options.renderPath) {
    Ref<Error> error;
    if (!renderViewToPNG(root, *options.renderPath, screen->scale(), &error))
      throw HostFailure("cannot render into " + *options.renderPath + ": " +
                        (error ? error->localizedDescription() : std::string("unknown error")));
  }
  SecurityScopedAccess::revokeAll();
  return 0;
}

} // namespace

int NSExtensionMain(int argc, char* argv[]) {
  const std::string program =
      argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "KivNotificationsContent";
  detail::HostOptions options;
  try {
    options = detail::parseHostArguments(argc, argv);
  } catch (const detail::HostInputError& error) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.what(), detail::hostUsage(program).c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(detail::hostUsage(program).c_str(), stdout);
    return 0;
  }
  try {
    return runHost(options, program);
  } catch (const Exception& exception) {
    std::fprintf(stderr, "%s: the extension could not show the notification: %s: %s\n", program.c_str(),
                 exception.name().c_str(), exception.reason().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
  }
  SecurityScopedAccess::revokeAll();
  return 1;
}
