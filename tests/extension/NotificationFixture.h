// Notifications for the presentation and host tests: a private folder with solid-colour looks and the files or
// attachment lists that name them.
//
//   NotificationFolder folder;
//   auto paths = folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}});  // look0-before.jpg, look0-after.jpg, ...
//   folder.writeNotification("n.json", R"({"title": "T", "attachments": ["look0-before.jpg", "look0-after.jpg"]})");
//   auto attachments = NotificationFolder::attachmentsFor(paths);         // UNNotificationAttachment list
#pragma once

#include "examples/SampleImage.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/url/NSURL.h"
#include "platform/notifications/UNNotificationAttachment.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

inline constexpr SampleColor kRed{220, 30, 30};
inline constexpr SampleColor kGreen{30, 200, 60};
inline constexpr SampleColor kBlue{40, 60, 220};
inline constexpr SampleColor kYellow{240, 220, 20};
inline constexpr SampleColor kRingBlue{0, 0xB5, 0xFF};

class NotificationFolder {
public:
  const std::filesystem::path& path() const { return folder_.path(); }

  // Writes look k's before and after pictures as "look<k>-before.jpg" / "look<k>-after.jpg" (64 x 80 pixels) and
  // returns their paths in attachment order.
  std::vector<std::string> writeLooks(const std::vector<std::pair<SampleColor, SampleColor>>& looks) const {
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < looks.size(); ++k) {
      for (bool after : {false, true}) {
        auto file = path() / ("look" + std::to_string(k) + (after ? "-after.jpg" : "-before.jpg"));
        writeSolidJPEG(file.string(), 64, 80, after ? looks[k].second : looks[k].first);
        paths.push_back(file.string());
      }
    }
    return paths;
  }

  std::string writeNotification(const std::string& name, const std::string& json) const {
    auto file = path() / name;
    std::ofstream(file) << json;
    return file.string();
  }

  static Ref<NSArray> attachmentsFor(const std::vector<std::string>& paths) {
    std::vector<Id> attachments;
    for (std::size_t i = 0; i < paths.size(); ++i)
      attachments.push_back(
          UNNotificationAttachment::attachmentWithIdentifier(Str(std::to_string(i)), NSURL::fileURLWithPath(paths[i])));
    return NSArray::arrayWithVector(attachments);
  }

private:
  TemporaryFolder folder_{"kiv-test"};
};
