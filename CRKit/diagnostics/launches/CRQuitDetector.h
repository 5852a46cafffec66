// CRQuitDetector: tells at launch whether the previous run ended by a quit or abort signal (SIGQUIT, SIGABRT), so
// that the kill detector does not take such a run for one killed from outside. It is both the interface the kill
// detector asks (override `start` to stand in for it) and the kit's implementation.
//
//   auto quitDetector = CRQuitDetector::init();
//   bool previousRunQuit = quitDetector->start();  // consumes the marker and arms the handlers for this run
//
// `start` creates the application-support folder when needed and prepares the marker path
// (<application support>/"intentional_quit") before installing the signal handlers, then tests for the marker left
// by the previous run and removes it (a failing removal is ignored). From then on SIGQUIT or SIGABRT creates the
// marker with mode 0600 and the signal takes its usual course: the process still ends by it unless a handler installed
// earlier says otherwise (QuitSignal.h). SIGTERM and SIGKILL create nothing: such an end counts as a kill.
//
// Call `start` once per run, early; a later call prepares the path again (the earlier copy is kept, never freed) and
// reports a marker only if one was created since. Safe from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <string>

inline constexpr const char* CRQuitMarkerFileName = "intentional_quit";

class CRQuitDetector : public Object {
  CR_OBJECT_CLASS(CRQuitDetector, Object)

public:
  static Ref<CRQuitDetector> init() { return std::make_shared<CRQuitDetector>(); }

  // True when the previous run quit intentionally.
  virtual bool start();

  // The marker's path in the application-support folder of the container.
  static std::string markerPath();
};
