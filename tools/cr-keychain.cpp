// cr-keychain: looks into and changes the application's keychain items on Linux, for the people who run it: lists
// the services of an access group and the keys of a service, reads, writes and deletes one item.
//
//   CR_MAIN_BUNDLE=/opt/kiv/KivNotificationsContent.appex cr-keychain keys com.corvane.kiv
//   printf 's3cret' | cr-keychain write com.corvane.kiv token
//   cr-keychain read --value com.corvane.kiv token > token.bin
#include "CRKit/data/CRKeychainStorage.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/keychain/SecItem.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: cr-keychain [-g GROUP] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  services                     the services that have items in GROUP, one a line\n"
    "  keys SERVICE                 the keys of SERVICE, one a line, in the order they were added\n"
    "  read SERVICE KEY             says whether KEY exists and how long its value is\n"
    "  read --value SERVICE KEY     writes the value itself to standard output\n"
    "  write SERVICE KEY            stores standard input as the value of KEY (added or replaced)\n"
    "  delete SERVICE KEY           removes KEY (nothing to remove is not an error)\n"
    "\n"
    "GROUP is a full access-group name; without -g the application's private group (its AppIdentifierPrefix and\n"
    "bundle identifier) is used. The application is the main bundle (CR_MAIN_BUNDLE), whose entitlements decide\n"
    "which groups may be used. The store is the folder CR_KEYCHAIN_DIR, else $XDG_DATA_HOME/crkit/keychain, else\n"
    "~/.local/share/crkit/keychain. Values are never printed unless --value is given, and are read from standard\n"
    "input, never from the command line, where other users could see them.\n"
    "Exit status: 0 on success, 1 when the keychain fails or KEY is missing (read), 2 for bad arguments.\n";

// A secret larger than this is not a keychain item: refuse it rather than read without end.
constexpr std::size_t kMaximumValueSize = 16u << 20;

int usageError(const std::string& message) {
  std::fprintf(stderr, "cr-keychain: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "cr-keychain: %s\n", message.c_str());
  return 1;
}

// Prefers the underlying error's text together with its numeric status when there is one; with no
// error object at all the reason is "unknown error".
int failWith(const std::string& what, const Ref<Error>& error) {
  std::string reason = "unknown error";
  if (error) {
    reason = describe(error.get());
    if (auto underlying = error->underlyingError())
      reason = underlying->localizedDescription() + " (status " + std::to_string(underlying->code()) + ")";
  }
  return fail(what + ": " + reason);
}

// Reads to end of file, and returns false on a read error or once the total would pass
// kMaximumValueSize (16 << 20 = 16777216 bytes): exactly 16777216 bytes is accepted, and one byte
// more is refused.
bool readStandardInput(std::vector<std::uint8_t>* out) {
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0)
      return true;
    if (n < 0)
      return false;
    if (out->size() + static_cast<std::size_t>(n) > kMaximumValueSize)
      return false;
    out->insert(out->end(), buffer, buffer + n);
  }
}

int run(std::vector<std::string> arguments) {
  std::string groupName;
  // -g counts only as the very first argument, and only with a value after it.
  if (arguments.size() >= 2 && arguments[0] == "-g") {
    groupName = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.empty())
    return usageError("no command given");
  const std::string command = arguments[0];
  arguments.erase(arguments.begin());
  bool showValue = false;
  // --value counts only with read and only right after the command; anywhere else it is an extra
  // argument and fails the count check.
  if (command == "read" && !arguments.empty() && arguments[0] == "--value") {
    showValue = true;
    arguments.erase(arguments.begin());
  }
  // Expected counts: services 0, keys 1 (SERVICE), read, write and delete 2 (SERVICE KEY). The
  // count computed for an unknown command is never used, because such a command is rejected next.
  const std::size_t expected = command == "services" ? 0 : command == "keys" ? 1 : 2;
  if (command != "services" && command != "keys" && command != "read" && command != "write" && command != "delete")
    return usageError("unknown command '" + command + "'");
  if (arguments.size() != expected)
    return usageError("'" + command + "' takes " + std::to_string(expected) + " argument(s)");
  // An empty service or key is refused before the keychain is touched.
  for (const auto& argument : arguments)
    if (argument.empty())
      return usageError("empty service or key");

  Ref<CRKeychainAccessGroup> group;
  // Making the group may throw an Exception; its reason becomes the failure message, with exit
  // status 1.
  try {
    group = groupName.empty() ? CRKeychainAccessGroup::defaultPrivateGroup()
                              : CRKeychainAccessGroup::initWithIdentifier(Str(groupName));
  } catch (const Exception& exception) {
    return fail("cannot use the access group: " + exception.reason());
  }

  Ref<Error> error;
  if (command == "services") {
    auto services = CRKeychainStorage::allServicesWithAccessGroup(group, &error);
    if (!services)
      return failWith("cannot list the services", error);
    std::vector<std::string> names;
    const auto list = services->allObjects();
    for (const auto& service : list->objects())
      names.push_back(describe(service.get()));
    // Services are sorted by name, while keys below keep the order the storage returns.
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
      std::printf("%s\n", name.c_str());
    return 0;
  }

  // From here on arguments[0] is the service and arguments[1] the key.
  auto storage = CRKeychainStorage::initWithService(Str(arguments[0]), group);
  if (command == "keys") {
    auto keys = storage->allKeysWithError(&error);
    if (!keys)
      return failWith("cannot list the keys", error);
    for (std::size_t i = 0; i < keys->count(); ++i)
      std::printf("%s\n", describe(keys->objectAtIndex(i).get()).c_str());
    return 0;
  }

  const std::string& key = arguments[1];
  if (command == "read") {
    Ref<NSData> value;
    // False is a keychain failure; true with a null value means no such key, which read also
    // reports with exit status 1.
    if (!storage->dataForKey(key, &value, &error))
      return failWith("cannot read '" + key + "'", error);
    if (!value)
      return fail("no item with key '" + key + "' in service '" + arguments[0] + "'");
    if (!showValue) {
      // Without --value only the length is shown, so the secret itself never reaches the terminal.
      std::printf("%s: %zu bytes\n", key.c_str(), value->length());
      return 0;
    }
    // The fflush result is checked too, since an error writing buffered standard output may show
    // only when the buffer is flushed.
    if (std::fwrite(value->bytes(), 1, value->length(), stdout) != value->length() || std::fflush(stdout) != 0)
      return fail("cannot write the value to standard output");
    return 0;
  }
  if (command == "write") {
    std::vector<std::uint8_t> bytes;
    // The value comes only from standard input; more than kMaximumValueSize bytes fails before
    // anything is stored.
    if (!readStandardInput(&bytes))
      return fail("cannot read the value from standard input (at most 16 MiB)");
    if (!storage->setData(std::make_shared<NSData>(std::move(bytes)), key, &error))
      return failWith("cannot write '" + key + "'", error);
    return 0;
  }
  // Only delete is left here, since unknown commands were rejected above.
  if (!storage->deleteItemForKey(key, &error))
    return failWith("cannot delete '" + key + "'", error);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Help is recognized only as the first argument; anywhere else it is taken as a command or an
  // argument.
  if (!arguments.empty() && (arguments[0] == "-h" || arguments[0] == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return run(std::move(arguments));
}
