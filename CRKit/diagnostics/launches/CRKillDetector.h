// CRKillDetector: tells at launch whether the previous run was killed from outside (by the system for memory, for an
// unresponsive main thread, or by SIGKILL / SIGTERM) rather than ending by a crash, a quit or a normal termination.
//
//   Ref<CRKill> kill = CRKillDetector::sharedInstance()->startWithRunIdentifier(NSUUID::UUID(), crashedLastTime);
//   if (kill) report(kill);
//
// During a run the detector records the application's life cycle in the standard user defaults (NSUserDefaults.h),
// from the four notifications of UIApplication.h: will-terminate sets "CRAppWasTerminatedKey", entering the
// background and the foreground set and clear "CRAppWasInBackgroundKey", a memory warning sets
// "CRAppReceivedMemoryWarningKey". Every write is on the disk before the handler returns. At the next launch
// `startWithRunIdentifier` reads that record: the previous run was killed when it neither crashed, nor quit (the
// quit detector, CRQuitDetector.h), nor terminated, and neither the application's version ("short.build") nor the
// system's ("major.minor.patch") changed since; a missing stored version counts as changed. It then starts the new
// run's record, whatever the result.
//
// Contract:
// - `startWithRunIdentifier` is called once per run, early, on the main thread; it always calls the quit detector's
//   `start`. A stored run identifier that is no UUID logs the absent-value warning (CRNullability.h) and gives a
//   kill without identifier.
// - The handlers are registered on the default notification centre for any sender, once per detector, holding the
//   detector weakly, and never removed. They run on the posting thread; the defaults store is thread-safe.
// - `sharedInstance` is made once per process (thread-safe) with a new CRQuitDetector, the main bundle and the
//   process information, and is never destroyed.
#pragma once

#include "CRKit/diagnostics/launches/CRKill.h"
#include "CRKit/diagnostics/launches/CRQuitDetector.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/bundles/NSProcessInfo.h"
#include "platform/foundation/bundles/NSUserDefaults.h"
#include "platform/foundation/observation/NSNotificationCenter.h"

#include <atomic>
#include <string>

inline constexpr const char* CRBundleVersionKey = "CRBundleVersionKey";
inline constexpr const char* CROSVersionKey = "CROSVersionKey";
inline constexpr const char* CRAppWasTerminatedKey = "CRAppWasTerminatedKey";
inline constexpr const char* CRAppWasInBackgroundKey = "CRAppWasInBackgroundKey";
inline constexpr const char* CRAppReceivedMemoryWarningKey = "CRAppReceivedMemoryWarningKey";
inline constexpr const char* CRReceivedMainThreadWatchdogWarningKey = "CRReceivedMainThreadWatchdogWarningKey";
inline constexpr const char* CRRunIdentifierKey = "CRRunIdentifierKey";

class CRKillDetector : public Object {
  CR_OBJECT_CLASS(CRKillDetector, Object)

public:
  static Ref<CRKillDetector> sharedInstance();
  // Any of the three may be absent: no quit detector never reports a quit, no bundle gives "(null).(null)", no
  // process information gives "0.0.0". `userDefaults` is the standard store unless given (tests use their own).
  static Ref<CRKillDetector> initWithQuitDetector(Ref<CRQuitDetector> quitDetector, Ref<NSBundle> bundle,
                                                  Ref<NSProcessInfo> processInfo,
                                                  Ref<NSUserDefaults> userDefaults = nullptr);
  CRKillDetector(Ref<CRQuitDetector> quitDetector, Ref<NSBundle> bundle, Ref<NSProcessInfo> processInfo,
                 Ref<NSUserDefaults> userDefaults);

  const Ref<CRQuitDetector>& quitDetector() const { return quitDetector_; }
  const Ref<NSBundle>& bundle() const { return bundle_; }
  const Ref<NSProcessInfo>& processInfo() const { return processInfo_; }

  // The previous run's kill, or nullptr when it was not killed (or nothing can be told); see above.
  Ref<CRKill> startWithRunIdentifier(const Ref<NSUUID>& runIdentifier, bool didCrash);

  // Registers the four life-cycle handlers (the first call only).
  void addObservations();
  void applicationWillTerminate(const Ref<NSNotification>& notification);
  void applicationDidEnterBackground(const Ref<NSNotification>& notification);
  void applicationWillEnterForeground(const Ref<NSNotification>& notification);
  void applicationDidReceiveMemoryWarning(const Ref<NSNotification>& notification);

  // "short.build" of the bundle, "(null)" for a missing part.
  std::string currentVersionText() const;
  // "major.minor.patch" of the system.
  std::string currentSystemVersionText() const;

private:
  Ref<CRQuitDetector> quitDetector_;
  Ref<NSBundle> bundle_;
  Ref<NSProcessInfo> processInfo_;
  Ref<NSUserDefaults> defaults_;
  std::atomic<bool> observing_{false};
};
