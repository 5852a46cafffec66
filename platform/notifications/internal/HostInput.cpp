/*
 * Turns the extension host's command line into HostOptions and its notification file into a
 * NotificationFile, reporting every bad input as a HostInputError whose message names the
 * offending option or path. parseTap and parseSize check single values; parseSize and describeSize
 * handle sizes in both directions, describeSize giving the notification limit back in the same
 * units. readNotificationFile reads the file within a length bound, parses it as JSON, takes the
 * optional text fields and resolves relative attachment paths against the file's own folder.
 */
#include "platform/notifications/internal/HostInput.h"

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/text/NSString.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace detail {

namespace {

// from_chars takes plain decimal digits only, so a sign, a space or trailing text such as "1x"
// leaves rest short of end, and a number past 64 bits sets an error.
std::uint64_t parseTap(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || rest != end)
    throw HostInputError("--tap needs a thumbnail index (0, 1, ...), not \"" + text + "\"");
  return value;
}

std::uint64_t parseSize(const std::string& option, const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  int shift = 0;
  // Exactly one character after the digits counts as a suffix: "64M" gives value 64 and shift 20,
  // so 67108864 bytes, while "64MB" leaves rest before end and fails.
  if (rest != end && rest + 1 == end) {
    switch (*rest) {
    case 'K':
    case 'k':
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    default:
      shift = -1;
    }
    ++rest;
  }
  // Short-circuit order matters: shift < 0 is tested before 63 - shift is used, so an unknown
  // suffix never shifts by 64. The bound keeps the result at or below 2^63, for example at most
  // 2^33 G. A bare "K" fails through error, and "0" or "0K" fail through value == 0.
  if (text.empty() || error != std::errc() || rest != end || shift < 0 || value == 0 ||
      value > (std::uint64_t(1) << (63 - shift)))
    throw HostInputError(option + " needs a size (bytes, or a number with K, M or G), not \"" + text + "\"");
  return value << shift;
}

// A missing key and an explicit null both give nullopt; a number, bool, list or object is an
// error.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  if (!found->is_string())
    throw HostInputError(std::string("\"") + key + "\" must be a text or null");
  return found->get<std::string>();
}

} // namespace

HostOptions parseHostArguments(int argc, const char* const* argv) {
  HostOptions options;
  bool sawNotification = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::optional<std::string> inlineValue;
    // Only arguments beginning with "--" are split, at their first '=': "--render=a=b.png" gives
    // "a=b.png", and "--tap=" gives an empty value that parseTap rejects.
    if (auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = argument.substr(equals + 1);
      argument.resize(equals);
    }
    // Without an inline value, the next argument is consumed whatever it looks like, so "--render
    // --tap" takes "--tap" as the file name. Advancing i makes the loop skip that argument.
    auto value = [&]() -> std::string {
      if (inlineValue)
        return *inlineValue;
      if (i + 1 >= argc)
        throw HostInputError(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--notification") {
      if (sawNotification)
        throw HostInputError("--notification is given more than once");
      options.notificationPath = value();
      sawNotification = true;
    } else if (argument == "--tap") {
      options.taps.push_back(parseTap(value()));
    } else if (argument == "--notification-limit") {
      options.notificationLimit = parseSize(argument, value());
    } else if (argument == "--attachment-limit") {
      options.attachmentLimit = parseSize(argument, value());
    } else if (argument == "--image-memory") {
      options.imageMemory = parseSize(argument, value());
    } else if (argument == "--render") {
      if (options.renderPath)
        throw HostInputError("--render is given more than once");
      options.renderPath = value();
    } else {
      throw HostInputError("unknown argument \"" + argument + "\"");
    }
  }
  // "--help" alone needs no notification, but a notification given alongside it is still checked.
  // "--notification=" reaches here with an empty path.
  if (!options.help && !sawNotification)
    throw HostInputError("--notification FILE.json is required");
  if (sawNotification && options.notificationPath.empty())
    throw HostInputError("--notification needs a file name");
  if (options.renderPath && options.renderPath->empty())
    throw HostInputError("--render needs a file name");
  return options;
}

std::string hostUsage(const std::string& program) {
  return "usage: " + program +
         " --notification FILE.json [--tap K]... [--render OUT.png]\n"
         "\n"
         "Shows one notification with the content extension, as the notification host does when the user expands\n"
         "it, and optionally renders the extension's view into a PNG.\n"
         "\n"
         "  --notification FILE.json  {\"title\": ..., \"body\": ..., \"category\": ..., \"attachments\": [paths]};\n"
         "                            every field may be missing; paths are relative to the file or absolute\n"
         "  --tap K                   taps thumbnail K (0 is the first) after the notification is shown; repeatable\n"
         "  --render OUT.png          writes the final view at its fitting height for the screen's width\n"
         "  --notification-limit SIZE refuses a longer notification file (default 1M)\n"
         "  --attachment-limit SIZE   hands on no larger attachment file (default 64M)\n"
         "  --image-memory SIZE       the budget of all decoded pictures; past it, pictures stay empty (default 256M)\n"
         "  --help                    prints this text\n"
         "\n"
         "A SIZE is in bytes, or in KiB, MiB or GiB with the suffix K, M or G.\n"
         "\n"
         "The screen is the simulated device's (CR_DEVICE_PROFILE names its JSON profile).\n";
}

// Exact MiB multiples print as MB and exact KiB multiples as KB; anything else prints in bytes.
// For example, 1048576 gives "1 MB", 524288 gives "512 KB", 1536 gives "1536 bytes" and 0 gives "0
// bytes".
std::string describeSize(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t(1) << 20) && bytes % (std::uint64_t(1) << 20) == 0)
    return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0)
    return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

NotificationFile readNotificationFile(const std::string& path, std::uint64_t limit) {
  // Outside input: a regular file of bounded length only, so that a FIFO, a device or a huge file ends the run
  // at once with its reason instead of waiting or filling the memory.
  Ref<Error> error;
  Ref<NSData> data = dataWithContentsOfRegularFile(path, limit, &error);
  if (!data) {
    std::string cause = "cannot be read";
    if (error && error->code() == NSFileReadTooLargeError)
      cause = "is larger than the limit of " + describeSize(limit);
    else if (error) {
      auto description = as<NSString>(error->userInfo()->objectForKey(NSLocalizedDescriptionKey));
      const std::string text = description ? description->string() : std::string();
      // When the description already begins with "path: ", that prefix is dropped so the message
      // below names the path only once.
      cause = text.rfind(path + ": ", 0) == 0 ? text.substr(path.size() + 2) : text;
    }
    throw HostInputError("cannot read notification file " + path + ": " + cause);
  }

  nlohmann::json json;
  try {
    json = nlohmann::json::parse(data->bytes(), data->bytes() + data->length());
  } catch (const nlohmann::json::parse_error& error) {
    throw HostInputError("notification file " + path + " is no valid JSON: " + error.what());
  }
  if (!json.is_object())
    throw HostInputError("notification file " + path + " must hold a JSON object");

  try {
    NotificationFile file;
    file.title = optionalText(json, "title");
    file.body = optionalText(json, "body");
    file.category = optionalText(json, "category");
    auto attachments = json.find("attachments");
    if (attachments != json.end() && !attachments->is_null()) {
      if (!attachments->is_array())
        throw HostInputError("\"attachments\" must be a list of file paths");
      // For a bare "n.json" the parent path is empty, and folder / attachment leaves the entry
      // relative to the current directory. For "/a/b/n.json", the entry "x.jpg" becomes
      // "/a/b/x.jpg".
      const std::filesystem::path folder = std::filesystem::path(path).parent_path();
      for (const auto& entry : *attachments) {
        // Non-string entries and empty strings are both rejected, since neither names a file.
        if (!entry.is_string() || entry.get_ref<const std::string&>().empty())
          throw HostInputError("\"attachments\" must be a list of file paths");
        std::filesystem::path attachment = entry.get<std::string>();
        file.attachments.push_back((attachment.is_absolute() ? attachment : folder / attachment).string());
      }
    }
    return file;
  } catch (const HostInputError& error) {
    throw HostInputError("notification file " + path + ": " + error.what());
  }
}

} // namespace detail
