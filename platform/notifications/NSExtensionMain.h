// NSExtensionMain: the notification host and the entry point of a content extension's executable. `main` hands it
// its arguments unchanged and returns what it returns.
//
//   int main(int argc, char* argv[]) { return NSExtensionMain(argc, argv); }
//
// Command line: `PROGRAM --notification FILE.json [--tap K]... [--render OUT.png]` (`--help` prints the usage).
// FILE.json holds {"title", "body", "category", "attachments": [paths relative to the file, or absolute]}; every
// field may be missing. The host then does what the phone's notification host does when the user expands a
// notification:
//
// 1. reads the extension's Info.plist from the main bundle (NSExtension: NSExtensionPrincipalClass, and
//    NSExtensionAttributes: UNNotificationExtensionCategory, a text or a list of texts);
// 2. refuses a notification of another category (one that names none is taken as the extension's);
// 3. makes the principal class by name from the class registry (a UIViewController adopting
//    UNNotificationContentExtension) and loads its view at the main screen's width;
// 4. copies the attachments into a fresh private folder for this run, removed at exit, grants the extension access
//    to that folder only (SecurityScopedAccess.h), and delivers the notification; an attachment that is missing or
//    cannot be copied is still handed on, as a URL in that folder where no file is, and noted on standard error;
// 5. taps the thumbnails asked for: the items of the first collection view of the extension's view tree;
// 6. writes the final view, at its fitting height for the screen's width and at the screen's scale, to OUT.png.
//
// After the notification and after each tap the main loop runs until no main-queue block and no animation is
// pending; animations are run to their end at once (the animation clock is put on manual time), so the rendering
// shows the final state. Returns 0 on success, 2 for a bad command line, and 1 with a message on standard error for
// everything else: a missing or malformed notification file or Info.plist, a refused category, a tap on a thumbnail
// that does not exist, an exception the extension raises for the notification (its name and reason are printed), or
// a rendering that cannot be written. Call it once per process, on the main thread.
#pragma once

int NSExtensionMain(int argc, char* argv[]);
