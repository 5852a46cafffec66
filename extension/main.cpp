/*
 * Process entry point that hands argc and argv to NSExtensionMain unchanged.
 */
#include "platform/notifications/NSExtensionMain.h"

int main(int argc, char* argv[]) {
  return NSExtensionMain(argc, argv);
}
