// UNNotificationAttachment: one file that a notification carries, as the host hands it to the extension: an
// identifier and the URL of the file. The URL may be absent when the host could not place the file.
//
//   auto attachment = UNNotificationAttachment::attachmentWithIdentifier(Str("0"), NSURL::fileURLWithPath(path));
//   attachment->URL();  // read it under security-scoped access (SecurityScopedAccess.h)
//
// Immutable once made, so safe to share between threads. Making one checks nothing about the file: whether it
// exists or can be read shows only when it is read.
//
// The largest attachment file is a process-wide setting (`maximumFileSize`, 64 MiB unless the host sets another):
// the host does not hand on a larger file, and an extension reads an attachment with that bound.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/url/NSURL.h"

#include <cstdint>

class UNNotificationAttachment : public Object {
  CR_OBJECT_CLASS(UNNotificationAttachment, Object)

public:
  // An absent identifier is taken as the empty text.
  static Ref<UNNotificationAttachment> attachmentWithIdentifier(Ref<NSString> identifier, Ref<NSURL> URL);

  static constexpr std::uint64_t kDefaultMaximumFileSize = std::uint64_t(64) << 20;
  // The largest attachment file in bytes; safe from any thread.
  static std::uint64_t maximumFileSize();
  static void setMaximumFileSize(std::uint64_t bytes);

  const Ref<NSString>& identifier() const { return identifier_; }
  const Ref<NSURL>& URL() const { return URL_; }

  // "<UNNotificationAttachment: 0x...; identifier: ..., URL: ...>"
  std::string description() const override;

  // Use the factory; public for std::make_shared.
  UNNotificationAttachment(Ref<NSString> identifier, Ref<NSURL> URL);

private:
  Ref<NSString> identifier_;
  Ref<NSURL> URL_;
};
