/*
 * Formats dates to text and parses text to dates through an ICU SimpleDateFormat built from the
 * pattern, locale and time zone. Each setter of those three drops the built engine under the lock,
 * and the next format or parse call rebuilds it, so changes take effect without a rebuild on every
 * call. Parsing is strict and must consume the whole text; fields the text lacks come from the
 * default date or, without one, from midnight on January 1, 2000 in the formatter's time zone.
 */
#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/internal/TimeZoneData.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>

CR_DEFINE_CLASS(NSDateFormatter, Object)

namespace detail {
struct DateFormatterEngine {
  // Absent when there is no pattern or ICU rejects it: such a formatter formats to "" and parses nothing.
  std::unique_ptr<icu::SimpleDateFormat> format;
};
} // namespace detail

namespace {

std::unique_ptr<detail::DateFormatterEngine> buildEngine(const std::string& pattern, const NSLocale& locale,
                                                         const NSTimeZone& timeZone) {
  auto engine = std::make_unique<detail::DateFormatterEngine>();
  // An engine without a format still counts as built, so an empty or rejected pattern is not
  // retried until a setter resets the engine.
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
  return engine;
}

} // namespace

NSDateFormatter::NSDateFormatter()
    : settings_{std::string(), NSLocale::currentLocale(), NSTimeZone::systemTimeZone(), nullptr} {}

NSDateFormatter::~NSDateFormatter() = default;

std::string NSDateFormatter::dateFormat() const {
  std::lock_guard guard(lock_);
  return settings_.pattern;
}

void NSDateFormatter::setDateFormat(std::string pattern) {
  std::lock_guard guard(lock_);
  settings_.pattern = std::move(pattern);
  engine_.reset();
}

Ref<NSLocale> NSDateFormatter::locale() const {
  std::lock_guard guard(lock_);
  return settings_.locale;
}

void NSDateFormatter::setLocale(Ref<NSLocale> locale) {
  std::lock_guard guard(lock_);
  // A null argument falls back to the current locale instead of clearing the setting.
  settings_.locale = locale ? std::move(locale) : NSLocale::currentLocale();
  engine_.reset();
}

Ref<NSTimeZone> NSDateFormatter::timeZone() const {
  std::lock_guard guard(lock_);
  return settings_.timeZone;
}

void NSDateFormatter::setTimeZone(Ref<NSTimeZone> timeZone) {
  std::lock_guard guard(lock_);
  settings_.timeZone = timeZone ? std::move(timeZone) : NSTimeZone::systemTimeZone();
  engine_.reset();
}

Ref<NSDate> NSDateFormatter::defaultDate() const {
  std::lock_guard guard(lock_);
  return settings_.defaultDate;
}

void NSDateFormatter::setDefaultDate(Ref<NSDate> date) {
  std::lock_guard guard(lock_);
  // The default date is read only when parsing, so the built engine stays valid.
  settings_.defaultDate = std::move(date);
}

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
  icu::UnicodeString text;
  {
    std::lock_guard guard(lock_);
    if (!engine_)
      engine_ = buildEngine(settings_.pattern, *settings_.locale, *settings_.timeZone);
    if (!engine_->format)
      return {};
    // ICU takes milliseconds since 1970, so an interval of 1.5 seconds becomes 1500.0.
    engine_->format->format(date.timeIntervalSince1970() * 1000.0, text);
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

Ref<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
  // The text is converted before the lock is taken, keeping that work out of the locked section.
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::lock_guard guard(lock_);
  if (!engine_)
    engine_ = buildEngine(settings_.pattern, *settings_.locale, *settings_.timeZone);
  if (!engine_->format || input.isEmpty())
    return nullptr;

  // Parsing goes into a clone, so the shared formatter's calendar keeps its state between calls.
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
  // A parse that stops early, such as at trailing text after a complete date, returns nil rather
  // than a partial result.
  if (position.getErrorIndex() != -1 || position.getIndex() != input.length())
    return nullptr;
  const UDate moment = calendar->getTime(status);
  if (U_FAILURE(status))
    return nullptr;
  return NSDate::dateWithTimeIntervalSince1970(moment / 1000.0);
}
