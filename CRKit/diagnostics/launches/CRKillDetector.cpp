/*
 * Decides at launch whether the previous run was killed, using the record that the life-cycle
 * handlers keep in the defaults store, and then replaces that record with the new run's.
 * startWithRunIdentifier registers the handlers, builds the current version texts and starts the
 * quit detector before reading the stored flags, versions and identifier. The handlers share only
 * the defaults store with it, and observing_ keeps their registration to one.
 */
#include "CRKit/diagnostics/launches/CRKillDetector.h"

#include "CRKit/errors/CRNullability.h"
#include "CRKit/runtime/NSBundle+CRKit.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/uikit/views/UIApplication.h"

CR_DEFINE_CLASS(CRKillDetector, Object)

namespace {

// A stored text, or nullptr for a missing key or a value of another kind.
Ref<NSString> storedText(const NSUserDefaults& defaults, const char* key) {
  return as<NSString>(defaults.objectForKey(key));
}

} // namespace

// Allocated once and never deleted, so the shared detector outlives static destruction; the
// function-local static makes the first call's construction thread-safe.
Ref<CRKillDetector> CRKillDetector::sharedInstance() {
  static const Ref<CRKillDetector>* shared = new Ref<CRKillDetector>(
      initWithQuitDetector(CRQuitDetector::init(), NSBundle::mainBundle(), NSProcessInfo::processInfo()));
  return *shared;
}

Ref<CRKillDetector> CRKillDetector::initWithQuitDetector(Ref<CRQuitDetector> quitDetector, Ref<NSBundle> bundle,
                                                         Ref<NSProcessInfo> processInfo,
                                                         Ref<NSUserDefaults> userDefaults) {
  return std::make_shared<CRKillDetector>(std::move(quitDetector), std::move(bundle), std::move(processInfo),
                                          std::move(userDefaults));
}

// Without a store of its own, the detector reads and writes the standard one.
CRKillDetector::CRKillDetector(Ref<CRQuitDetector> quitDetector, Ref<NSBundle> bundle, Ref<NSProcessInfo> processInfo,
                               Ref<NSUserDefaults> userDefaults)
    : quitDetector_(std::move(quitDetector)), bundle_(std::move(bundle)), processInfo_(std::move(processInfo)),
      defaults_(userDefaults ? std::move(userDefaults) : NSUserDefaults::standardUserDefaults()) {}

std::string CRKillDetector::currentVersionText() const {
  // Each reports a missing text with the absent-value warning; "%@" prints it as "(null)".
  return Format("%@.%@", cr_shortVersionString(bundle_), cr_buildNumberString(bundle_));
}

std::string CRKillDetector::currentSystemVersionText() const {
  NSOperatingSystemVersion version;
  if (processInfo_)
    version = processInfo_->operatingSystemVersion();
  // For example, a system version of 17, 4 and 1 gives "17.4.1", which is then compared as text
  // with the stored one.
  return Format("%ld.%ld.%ld", static_cast<long>(version.majorVersion), static_cast<long>(version.minorVersion),
                static_cast<long>(version.patchVersion));
}

void CRKillDetector::addObservations() {
  // exchange returns the earlier value, so only the first caller, on any thread, registers; every
  // later call returns at once.
  if (observing_.exchange(true))
    return;
  // The application must exist for its orderly exit to post will-terminate.
  UIApplication::sharedApplication();
  auto center = NSNotificationCenter::defaultCenter();
  auto detector = self<CRKillDetector>();
  center->addObserver(detector, &CRKillDetector::applicationWillTerminate, UIApplicationWillTerminateNotification);
  center->addObserver(detector, &CRKillDetector::applicationDidEnterBackground,
                      UIApplicationDidEnterBackgroundNotification);
  center->addObserver(detector, &CRKillDetector::applicationWillEnterForeground,
                      UIApplicationWillEnterForegroundNotification);
  center->addObserver(detector, &CRKillDetector::applicationDidReceiveMemoryWarning,
                      UIApplicationDidReceiveMemoryWarningNotification);
}

Ref<CRKill> CRKillDetector::startWithRunIdentifier(const Ref<NSUUID>& runIdentifier, bool didCrash) {
  addObservations();
  const std::string version = currentVersionText();
  const std::string systemVersion = currentSystemVersionText();
  // The quit detector is started even when another reason already rules out a kill; an absent one
  // counts as no quit.
  const bool quit = quitDetector_ && quitDetector_->start();

  NSUserDefaults& defaults = *defaults_;
  const bool terminated = defaults.boolForKey(CRAppWasTerminatedKey);
  auto storedVersion = storedText(defaults, CRBundleVersionKey);
  auto storedSystemVersion = storedText(defaults, CROSVersionKey);
  // A missing stored version of either kind makes this false, so a first launch never reports a
  // kill; stored "2.3.41" against current "2.3.42" doesn't either.
  const bool versionsUnchanged = storedVersion && storedVersion->isEqualToString(version) && storedSystemVersion &&
                                 storedSystemVersion->isEqualToString(systemVersion);

  Ref<CRKill> kill;
  // Any one of a crash, a quit, a termination or a changed version explains the end, so there is
  // no kill.
  if (!quit && !didCrash && !terminated && versionsUnchanged) {
    const bool inBackground = defaults.boolForKey(CRAppWasInBackgroundKey);
    const bool memoryWarning = defaults.boolForKey(CRAppReceivedMemoryWarningKey);
    // With no stored identifier text there is no kill at all, even when every flag points to one.
    if (auto storedIdentifier = storedText(defaults, CRRunIdentifierKey)) {
      // A text that is no UUID still yields a kill, without identifier, after the absent-value
      // warning.
      auto identifier = cr_nonnull(NSUUID::initWithUUIDString(storedIdentifier->description()));
      // A missing background flag reads as false, so the run counts as in the foreground.
      kill = CRKill::initWithRunIdentifier(identifier, !inBackground, memoryWarning);
    }
  }

  // One write: a launch killed before it leaves the previous run's record whole, one killed after it leaves this
  // run's; a record half of one run and half of the other would lay a later kill at an earlier run's door. An absent
  // identifier removes the old one for the same reason.
  defaults.setObjects({
      {CRBundleVersionKey, Str(version)},
      {CROSVersionKey, Str(systemVersion)},
      {CRAppWasTerminatedKey, NSNumber::numberWithBool(false)},
      {CRAppWasInBackgroundKey, NSNumber::numberWithBool(false)},
      {CRAppReceivedMemoryWarningKey, NSNumber::numberWithBool(false)},
      {CRReceivedMainThreadWatchdogWarningKey, NSNumber::numberWithBool(false)},
      {CRRunIdentifierKey, runIdentifier ? Str(runIdentifier->UUIDString()) : nullptr},
  });
  return kill;
}

void CRKillDetector::applicationWillTerminate(const Ref<NSNotification>&) {
  // Set on an orderly exit; the next launch then reports no kill.
  defaults_->setBool(true, CRAppWasTerminatedKey);
}

void CRKillDetector::applicationDidEnterBackground(const Ref<NSNotification>&) {
  // The foreground handler clears this again, so only the last transition before the end counts.
  defaults_->setBool(true, CRAppWasInBackgroundKey);
}

void CRKillDetector::applicationWillEnterForeground(const Ref<NSNotification>&) {
  defaults_->setBool(false, CRAppWasInBackgroundKey);
}

void CRKillDetector::applicationDidReceiveMemoryWarning(const Ref<NSNotification>&) {
  // Stays set for the rest of the run; only the next startWithRunIdentifier clears it.
  defaults_->setBool(true, CRAppReceivedMemoryWarningKey);
}
