#include "platform/foundation/time/NSDateFormatter.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/internal/TimeZoneData.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

CR_DEFINE_CLASS(NSDateFormatter, Object)

namespace detail {
struct DateFormatterEngine {
  // Absent when there is no pattern or ICU rejects it: such a formatter formats to "" and parses nothing.
  std::unique_ptr<icu::SimpleDateFormat> format;
  // Patterns whose only sub-second field is a final "SSS" (log time stamps) print the same text for every moment
  // of one second but the last three digits; the text of the last second formatted is kept for them, here for
  // every thread and in each thread's SecondCache for lock-free reuse.
  bool millisecondsLast = false;
  bool hasCachedSecond = false;
  std::int64_t cachedSecond = 0;
  std::string cachedPrefix;
};
} // namespace detail

namespace {

// True when the pattern ends in exactly "SSS" and no other field depends on the part of a second
// (fractions "S" or milliseconds-in-day "A"). Quoted literals ('...', '' for a quote) are skipped.
bool endsWithMillisecondsOnly(std::string_view pattern) {
  struct Field {
    char letter;
    std::size_t length;
    std::size_t end;
  };
  std::vector<Field> fields;
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (quoted || !letter)
      continue;
    if (!fields.empty() && fields.back().letter == c && fields.back().end == i) {
      ++fields.back().length;
      ++fields.back().end;
    } else {
      fields.push_back({c, 1, i + 1});
    }
  }
  if (fields.empty() || quoted)
    return false;
  const Field& last = fields.back();
  if (last.letter != 'S' || last.length != 3 || last.end != pattern.size())
    return false;
  for (std::size_t i = 0; i + 1 < fields.size(); ++i)
    if (fields[i].letter == 'S' || fields[i].letter == 'A')
      return false;
  return true;
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The last second that this thread formatted with a time-stamp pattern, so that the next moments of that second
// need no lock. A formatter is known by its serial (never reused) and the generation of its settings. `text` is the
// whole time stamp of the last moment: a later moment of the second only rewrites its last three digits. Plain
// data, so that a thread reaches it without a first-use check; longer time stamps are not kept here.
struct SecondCache {
  std::uint64_t serial = 0;
  std::uint64_t generation = 0;
  std::int64_t second = 0;
  int fraction = 0;
  std::size_t length = 0;
  char text[64];
};
thread_local SecondCache secondCache;

std::atomic<std::uint64_t> nextSerial{1};

// Puts the three digits of the milliseconds at `digits`.
void setMilliseconds(char* digits, int fraction) {
  digits[0] = static_cast<char>('0' + fraction / 100);
  digits[1] = static_cast<char>('0' + fraction / 10 % 10);
  digits[2] = static_cast<char>('0' + fraction % 10);
}

std::unique_ptr<detail::DateFormatterEngine> buildEngine(const std::string& pattern, const NSLocale& locale,
                                                         const NSTimeZone& timeZone) {
  auto engine = std::make_unique<detail::DateFormatterEngine>();
  if (pattern.empty())
    return engine;
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        icu::Locale(locale.localeIdentifier().c_str()), status);
  if (U_FAILURE(status))
    return engine;
  format->setTimeZone(*timeZone.data().zone);
  // The platform's formatters are strict: text must match the pattern.
  format->setLenient(false);
  engine->format = std::move(format);
  engine->millisecondsLast = endsWithMillisecondsOnly(pattern);
  return engine;
}

} // namespace

NSDateFormatter::NSDateFormatter()
    : serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)), settings_{std::string(), NSLocale::currentLocale(),
                                                                             NSTimeZone::systemTimeZone(), nullptr} {}

NSDateFormatter::~NSDateFormatter() = default;

std::string NSDateFormatter::dateFormat() const {
  std::lock_guard guard(lock_);
  return settings_.pattern;
}

void NSDateFormatter::setDateFormat(std::string pattern) {
  std::lock_guard guard(lock_);
  settings_.pattern = std::move(pattern);
  engine_.reset();
  generation_.fetch_add(1, std::memory_order_release);
}

Ref<NSLocale> NSDateFormatter::locale() const {
  std::lock_guard guard(lock_);
  return settings_.locale;
}

void NSDateFormatter::setLocale(Ref<NSLocale> locale) {
  std::lock_guard guard(lock_);
  settings_.locale = locale ? std::move(locale) : NSLocale::currentLocale();
  engine_.reset();
  generation_.fetch_add(1, std::memory_order_release);
}

Ref<NSTimeZone> NSDateFormatter::timeZone() const {
  std::lock_guard guard(lock_);
  return settings_.timeZone;
}

void NSDateFormatter::setTimeZone(Ref<NSTimeZone> timeZone) {
  std::lock_guard guard(lock_);
  settings_.timeZone = timeZone ? std::move(timeZone) : NSTimeZone::systemTimeZone();
  engine_.reset();
  generation_.fetch_add(1, std::memory_order_release);
}

Ref<NSDate> NSDateFormatter::defaultDate() const {
  std::lock_guard guard(lock_);
  return settings_.defaultDate;
}

void NSDateFormatter::setDefaultDate(Ref<NSDate> date) {
  std::lock_guard guard(lock_);
  settings_.defaultDate = std::move(date);
}

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
  std::string out;
  appendStringFromDate(out, date);
  return out;
}

void NSDateFormatter::appendStringFromDate(std::string& out, const NSDate& date) const {
  const double scaled = date.timeIntervalSince1970() * 1000.0;
  // Beyond what a 64-bit count of milliseconds holds ICU formats every moment (NaN included).
  const bool countable = std::fabs(scaled) < 9e15;
  // Rounded down without calling floor: the conversion rounds towards zero, one less below zero when it rounded.
  std::int64_t whole = countable ? static_cast<std::int64_t>(scaled) : 0;
  if (countable && static_cast<double>(whole) > scaled)
    --whole;
  const double milliseconds = countable ? static_cast<double>(whole) : std::floor(scaled);
  const std::int64_t second = whole / 1000 - (whole % 1000 < 0 ? 1 : 0);
  const auto fraction = static_cast<int>(whole - second * 1000);
  SecondCache& cache = secondCache;
  if (countable && cache.serial == serial_ && cache.second == second &&
      cache.generation == generation_.load(std::memory_order_acquire)) {
    if (cache.fraction != fraction) {
      setMilliseconds(cache.text + cache.length - 3, fraction);
      cache.fraction = fraction;
    }
    out.append(cache.text, cache.length);
    return;
  }

  std::lock_guard guard(lock_);
  if (!engine_)
    engine_ = buildEngine(settings_.pattern, *settings_.locale, *settings_.timeZone);
  detail::DateFormatterEngine& engine = *engine_;
  if (!engine.format)
    return;
  if (!engine.millisecondsLast || !countable) {
    out += stringFromDateLocked(milliseconds);
    return;
  }
  if (!engine.hasCachedSecond || engine.cachedSecond != second) {
    icu::UnicodeString text;
    engine.format->format(static_cast<double>(second) * 1000.0, text);
    std::string full = toUTF8(text);
    // Only where the fraction prints as three ASCII digits can they be replaced; other digit systems take ICU.
    if (!full.ends_with("000")) {
      engine.millisecondsLast = false;
      out += stringFromDateLocked(milliseconds);
      return;
    }
    full.resize(full.size() - 3);
    engine.cachedPrefix = std::move(full);
    engine.cachedSecond = second;
    engine.hasCachedSecond = true;
  }
  const std::size_t length = engine.cachedPrefix.size() + 3;
  const std::size_t start = out.size();
  out.append(engine.cachedPrefix).append("000");
  setMilliseconds(out.data() + out.size() - 3, fraction);
  if (length > sizeof cache.text) {
    cache.serial = 0;
    return;
  }
  cache.serial = serial_;
  cache.generation = generation_.load(std::memory_order_relaxed);
  cache.second = second;
  cache.fraction = fraction;
  cache.length = length;
  std::memcpy(cache.text, out.data() + start, length);
}

std::string NSDateFormatter::stringFromDateLocked(double milliseconds) const {
  icu::UnicodeString text;
  engine_->format->format(milliseconds, text);
  return toUTF8(text);
}

Ref<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::lock_guard guard(lock_);
  if (!engine_)
    engine_ = buildEngine(settings_.pattern, *settings_.locale, *settings_.timeZone);
  if (!engine_->format || input.isEmpty())
    return nullptr;

  std::unique_ptr<icu::Calendar> calendar(engine_->format->getCalendar()->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->clear();
  // The fields that the text does not give keep the default moment's values.
  if (settings_.defaultDate) {
    calendar->setTime(settings_.defaultDate->timeIntervalSince1970() * 1000.0, status);
  } else {
    calendar->set(2000, UCAL_JANUARY, 1, 0, 0, 0);
  }
  icu::ParsePosition position(0);
  engine_->format->parse(input, *calendar, position);
  if (position.getErrorIndex() != -1 || position.getIndex() != input.length())
    return nullptr;
  const UDate moment = calendar->getTime(status);
  if (U_FAILURE(status))
    return nullptr;
  return NSDate::dateWithTimeIntervalSince1970(moment / 1000.0);
}
