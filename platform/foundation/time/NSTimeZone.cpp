#include "platform/foundation/time/NSTimeZone.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/time/internal/TimeZoneData.h"

#include <unicode/locid.h>
#include <unicode/simpletz.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

CR_DEFINE_CLASS(NSTimeZone, Object)

namespace {

// The whole second holding a moment, within the millions of years that calendar arithmetic covers.
std::int64_t wholeSeconds(double seconds) {
  constexpr double kLimit = 1e15;
  return static_cast<std::int64_t>(std::clamp(std::floor(seconds), -kLimit, kLimit));
}

std::int64_t secondsOf(const NSDate& date) {
  return wholeSeconds(date.timeIntervalSince1970());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

Ref<NSTimeZone> make(std::unique_ptr<icu::TimeZone> zone) {
  icu::UnicodeString id;
  zone->getID(id);
  auto data = std::make_shared<detail::TimeZoneData>();
  data->zone = std::move(zone);
  return std::make_shared<NSTimeZone>(utf8(id), std::move(data));
}

// An ICU zone that follows rules read as the C library reads them, so that the date formatter shows the same local
// times as NSTimeZone and the C library.
class RulesTimeZone : public icu::TimeZone {
public:
  RulesTimeZone(const icu::UnicodeString& id, std::shared_ptr<const detail::ZoneRules> rules)
      : icu::TimeZone(id), rules_(std::move(rules)) {}

  bool operator==(const icu::TimeZone& other) const override {
    auto* zone = dynamic_cast<const RulesTimeZone*>(&other);
    return zone && icu::TimeZone::operator==(other) && *zone->rules_ == *rules_;
  }
  RulesTimeZone* clone() const override { return new RulesTimeZone(*this); }
  UClassID getDynamicClassID() const override { return getStaticClassID(); }
  static UClassID getStaticClassID() {
    static char id = 0;
    return &id;
  }

  void getOffset(UDate date, UBool local, std::int32_t& rawOffset, std::int32_t& dstOffset,
                 UErrorCode& status) const override {
    if (U_FAILURE(status))
      return;
    std::int64_t seconds = toSeconds(date);
    if (local) {
      // A wall time: the offset that maps back onto it (for a skipped time the one before the change, for a
      // repeated time the later of the two).
      const int guess = rules_->at(seconds).type.offset;
      const int first = rules_->at(seconds - guess).type.offset;
      const int second = rules_->at(seconds - first).type.offset;
      seconds -= first == second ? first : std::min(first, second);
    }
    const detail::LocalTime time = rules_->at(seconds);
    int daylight = time.type.offset - time.standardOffset;
    if (time.type.isDaylight && daylight == 0)
      daylight = 3600; // ICU knows daylight time only by a non-zero saving
    if (!time.type.isDaylight)
      daylight = 0;
    rawOffset = (time.type.offset - daylight) * 1000;
    dstOffset = daylight * 1000;
  }

  std::int32_t getOffset(std::uint8_t era, std::int32_t year, std::int32_t month, std::int32_t day, std::uint8_t,
                         std::int32_t millis, UErrorCode& status) const override {
    if (U_FAILURE(status))
      return 0;
    const std::int64_t days = detail::daysFromCivil(era == 0 ? 1 - year : year, month + 1, day);
    std::int32_t raw = 0, dst = 0;
    getOffset(static_cast<double>(days * 86400000 + millis), true, raw, dst, status);
    return raw + dst;
  }
  std::int32_t getOffset(std::uint8_t era, std::int32_t year, std::int32_t month, std::int32_t day,
                         std::uint8_t dayOfWeek, std::int32_t millis, std::int32_t, UErrorCode& status) const override {
    return getOffset(era, year, month, day, dayOfWeek, millis, status);
  }
  void setRawOffset(std::int32_t) override {}
  std::int32_t getRawOffset() const override {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    getOffset(static_cast<double>(PlatformClock::now()) * 1000.0, false, raw, dst, status);
    return raw;
  }
  UBool useDaylightTime() const override { return rules_->hasDaylight(); }
  UBool inDaylightTime(UDate date, UErrorCode& status) const override {
    return U_SUCCESS(status) && rules_->at(toSeconds(date)).type.isDaylight;
  }
  UBool hasSameRules(const icu::TimeZone& other) const override {
    auto* zone = dynamic_cast<const RulesTimeZone*>(&other);
    return zone && *zone->rules_ == *rules_;
  }

private:
  static std::int64_t toSeconds(UDate millis) { return wholeSeconds(millis / 1000.0); }
  std::shared_ptr<const detail::ZoneRules> rules_;
};

Ref<NSTimeZone> makeFromRules(const std::string& name, std::shared_ptr<const detail::ZoneRules> rules) {
  auto data = std::make_shared<detail::TimeZoneData>();
  data->zone = std::make_unique<RulesTimeZone>(icu::UnicodeString::fromUTF8(name), rules);
  data->rules = std::move(rules);
  return std::make_shared<NSTimeZone>(name, std::move(data));
}

std::string zoneDirectory() {
  const char* directory = std::getenv("TZDIR");
  return directory && *directory ? directory : "/usr/share/zoneinfo";
}

// The database name in a zone file's path ("/usr/share/zoneinfo/Asia/Kolkata" is Asia/Kolkata), looking through
// links when the path itself does not say it (/etc/localtime); empty when neither does.
std::string databaseNameOfPath(const std::string& path) {
  constexpr std::string_view kMarker = "zoneinfo/";
  if (const std::size_t at = path.rfind(kMarker); at != std::string::npos)
    return path.substr(at + kMarker.size());
  std::error_code error;
  const std::string target = std::filesystem::canonical(path, error).string();
  if (const std::size_t at = target.rfind(kMarker); !error && at != std::string::npos)
    return target.substr(at + kMarker.size());
  return {};
}

// The zone of the machine's configuration, /etc/localtime, as the C library reads it when TZ is unset.
Ref<NSTimeZone> hostZone() {
  const std::string path = "/etc/localtime";
  auto rules = detail::ZoneRules::fromFile(path);
  if (!rules)
    return makeFromRules("UTC", detail::ZoneRules::utc());
  std::string name = databaseNameOfPath(path);
  if (name.empty()) {
    // A copied file names nothing; ICU finds the name in the system's other settings. It reads them through a
    // static buffer of its own (and the C library's tzname): two threads asking at once would race on it.
    static std::mutex detecting;
    std::lock_guard<std::mutex> hold(detecting);
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host && *host != icu::TimeZone::getUnknown()) {
      icu::UnicodeString id;
      host->getID(id);
      name = utf8(id);
    }
  }
  return makeFromRules(name.empty() ? "localtime" : name, std::move(rules));
}
} // namespace

NSTimeZone::NSTimeZone(std::string name, std::shared_ptr<const detail::TimeZoneData> data)
    : name_(std::move(name)), data_(std::move(data)) {}

Ref<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
  if (name.empty())
    return nullptr;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
  if (!zone || *zone == icu::TimeZone::getUnknown())
    return nullptr;
  return make(std::move(zone));
}

Ref<NSTimeZone> NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
  const int minutes = (seconds < 0 ? -seconds : seconds) / 60;
  char name[32] = "GMT";
  if (seconds != 0)
    std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return make(std::make_unique<icu::SimpleTimeZone>(seconds * 1000, icu::UnicodeString(name, -1, US_INV)));
}

Ref<NSTimeZone> NSTimeZone::systemTimeZone() {
  // TZ as the C library reads it: empty is UTC, a leading colon is dropped, then a zone file (a path, or a name
  // under the zone directory) and failing that a POSIX rule.
  const char* tz = std::getenv("TZ");
  if (!tz)
    return hostZone();
  std::string value = tz;
  if (value.empty()) {
    auto rules = detail::ZoneRules::fromFile(zoneDirectory() + "/Universal");
    return makeFromRules("UTC", rules ? std::move(rules) : detail::ZoneRules::utc());
  }
  if (value.front() == ':')
    value.erase(0, 1);
  if (value.empty())
    return hostZone();
  const bool isPath = value.front() == '/';
  if (auto rules = detail::ZoneRules::fromFile(isPath ? value : zoneDirectory() + "/" + value)) {
    std::string name = isPath ? databaseNameOfPath(value) : value;
    return makeFromRules(name.empty() ? value : name, std::move(rules));
  }
  auto rules = detail::ZoneRules::fromPosixRule(value);
  if (rules->isFixed()) {
    // A single offset takes the name of a zone at that offset, as timeZoneForSecondsFromGMT gives it.
    const int seconds = rules->at(0).type.offset;
    return makeFromRules(NSTimeZone::timeZoneForSecondsFromGMT(seconds)->name(), std::move(rules));
  }
  return makeFromRules(value, std::move(rules));
}

int NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
  if (data_->rules)
    return data_->rules->at(secondsOf(date)).type.offset;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool NSTimeZone::isDaylightSavingTimeForDate(const NSDate& date) const {
  if (data_->rules)
    return data_->rules->at(secondsOf(date)).type.isDaylight;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  return U_SUCCESS(status) && dst != 0;
}

std::string NSTimeZone::abbreviationForDate(const NSDate& date) const {
  if (data_->rules)
    return data_->rules->at(secondsOf(date)).type.abbreviation;
  icu::UnicodeString text;
  data_->zone->getDisplayName(isDaylightSavingTimeForDate(date), icu::TimeZone::SHORT, icu::Locale("en_US_POSIX"),
                              text);
  return utf8(text);
}

bool NSTimeZone::isEqual(const Object* other) const {
  auto* zone = dynamic_cast<const NSTimeZone*>(other);
  return zone && zone->name_ == name_ && *zone->data_->zone == *data_->zone;
}
