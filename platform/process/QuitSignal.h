// QuitSignal: marks a run that was asked to quit (SIGQUIT) or that aborted (SIGABRT), by creating a marker file
// from the signal handler, so that the next run can tell such an end from a kill. A marker is left only by a signal
// that ends the process.
//
//   QuitSignal::setMarkerPath("/container/Library/Application Support/intentional_quit");  // before installing
//   QuitSignal::install();
//   // ... a SIGQUIT now creates the marker (mode 0600), then the signal takes its course
//
// Contract:
// - `setMarkerPath` keeps its own NUL-terminated copy of the path and publishes it atomically; a later call replaces
//   it. Earlier copies are never freed, since a handler running on another thread may still read one; they stay
//   reachable, so leak checkers do not report them.
// - `install` puts one handler on SIGABRT and SIGQUIT, the first time only (later calls do nothing). The handler only
//   calls async-signal-safe functions and hands the signal on as if it were not there, marking only an end:
//   - the default action before it: creates the marker (when a path is set; a missing path is borne), restores the
//     default action and raises the signal again, so the process ends by the signal as it would have;
//   - a handler before it: creates the marker, calls that handler, and removes the marker again if the process goes
//     on after it returns (it ends when that handler handed the signal to its default action, or for a SIGABRT the
//     process sent itself, which abort() follows with the default action);
//   - ignored before it: stays ignored, and nothing is created.
//   errno is kept.
// - Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace QuitSignal {

void setMarkerPath(std::string_view path);
// The path the handler would create now, or "" before any was set.
std::string markerPath();
void install();
bool isInstalled();

} // namespace QuitSignal
