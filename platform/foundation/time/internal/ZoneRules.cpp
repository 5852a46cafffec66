/*
 * Reads time-zone rules the way the C library does, from binary zone files and from POSIX rule
 * text, and tells for any UTC second which local time type is in force and the standard offset
 * beneath it. fromFile turns readZoneFile's transition times, per-transition type indices and
 * types into a ZoneRules, precomputing the standard offset under each transition. The rule text
 * after the table, when a file has one, is parsed into a PosixZoneRule and answers for moments at
 * or past the last transition. The calendar helpers map civil dates to and from days since
 * 1970-01-01 in the proleptic Gregorian calendar.
 */
#include "platform/foundation/time/internal/ZoneRules.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace detail {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Division rounded toward negative infinity: floorDiv(-1, 400) is -1, where plain division gives
// 0. This keeps era arithmetic right for dates before year 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

// Days since 1970-01-01 for a month of 1 to 12. Years are counted from March 1 so that the leap
// day falls last, in 400-year eras of 146097 days. Tracing 1970-01-01: year 1969, era 4, yearOfEra
// 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // January and February count as the last months of the year before.
  year -= month <= 2;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

// The civil year that holds a day number, using the same March-based eras as daysFromCivil. Day 0
// gives yearOfEra 369, dayOfYear 306 and monthIndex 10; 10 or more means January or February,
// which belong to the next civil year, so the result is 1970.
std::int64_t yearOfDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  return yearOfEra + era * 400 + (monthIndex >= 10);
}

bool isLeap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Month 1 to 12; February gains a day in leap years.
int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isLeap(year));
}

// A cursor over rule text with the C library's tolerances.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  // Past the end this returns '\0', so the parser's checks for '\0' mean the end of the text.
  char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // Digits as an unsigned number; false when there are none. Values past any real use saturate.
  bool number(std::int64_t& value) {
    if (!isDigit(peek()))
      return false;
    value = 0;
    while (isDigit(peek()))
      value = std::min<std::int64_t>(value * 10 + (text[at++] - '0'), 1'000'000);
    return true;
  }

  // hh[:mm[:ss]] as hours, minutes and seconds; false when no hour is there (nothing consumed).
  bool clock(std::int64_t& hours, std::int64_t& minutes, std::int64_t& seconds) {
    if (!number(hours))
      return false;
    // A colon is taken only when a digit follows it. Minutes and seconds keep the caller's values
    // when they are absent.
    if (peek() == ':' && isDigit(peek(1))) {
      ++at;
      number(minutes);
      if (peek() == ':' && isDigit(peek(1))) {
        ++at;
        number(seconds);
      }
    }
    return true;
  }

  // An unquoted name of three or more letters, or a quoted <...> one of three or more letters, digits and signs.
  bool name(std::string& out) {
    std::size_t end = at;
    while (end < text.size() && isAlpha(text[end]))
      ++end;
    if (end - at >= 3) {
      out = std::string(text.substr(at, end - at));
      at = end;
      return true;
    }
    // Fewer than three letters leaves the cursor unmoved, so only the quoted form can still match.
    if (peek() != '<')
      return false;
    end = at + 1;
    while (end < text.size() && (isAlpha(text[end]) || isDigit(text[end]) || text[end] == '+' || text[end] == '-'))
      ++end;
    // The quoted form needs a closing '>' and at least three characters inside: "<+0530>" yields
    // "+0530".
    if (end >= text.size() || text[end] != '>' || end - at - 1 < 3)
      return false;
    out = std::string(text.substr(at + 1, end - at - 1));
    at = end + 1;
    return true;
  }
};

} // namespace

// ---- POSIX rules ----

PosixZoneRule PosixZoneRule::parse(std::string_view text) {
  PosixZoneRule rule;
  Reader in{text};

  // West of Greenwich is positive in the text; kept east-positive. Hours past 24 and minutes or seconds past 59
  // are clamped, as the C library does.
  auto offset = [&in](int& out) {
    // No sign, or '+', means west of Greenwich and gives a negative result: "EST5" is -18000 and
    // "-3" is 10800.
    int sign = -1;
    if (in.peek() == '+' || in.peek() == '-')
      sign = in.text[in.at++] == '-' ? 1 : -1;
    std::int64_t hours = 0, minutes = 0, seconds = 0;
    if (!in.clock(hours, minutes, seconds))
      return false;
    // Clamping turns "25:70" into 24 * 3600 + 59 * 60 = 89940 seconds before the sign is applied.
    out = sign * static_cast<int>(std::min<std::int64_t>(hours, 24) * 3600 + std::min<std::int64_t>(minutes, 59) * 60 +
                                  std::min<std::int64_t>(seconds, 59));
    return true;
  };

  auto change = [&in](ChangeDate& date, bool isStart) {
    if (in.peek() == ',')
      ++in.at;
    if (in.peek() == 'J' || Reader::isDigit(in.peek())) {
      // Jn counts 1 to 365 and never counts February 29. A bare n counts 0 to 365 and does count
      // it.
      date.kind = in.peek() == 'J' ? ChangeDate::JulianDay : ChangeDate::ZeroBasedDay;
      if (date.kind == ChangeDate::JulianDay)
        ++in.at;
      std::int64_t day = 0;
      if (!in.number(day) || day > 365 || (date.kind == ChangeDate::JulianDay && day == 0))
        return false;
      date.day = static_cast<int>(day);
    } else if (in.peek() == 'M') {
      ++in.at;
      date.kind = ChangeDate::MonthWeekDay;
      std::int64_t month = 0, week = 0, day = 0;
      // The comma operators step past each '.' before the next number is read. The weekday runs 0
      // to 6 with 0 as Sunday.
      if (!in.number(month) || in.peek() != '.' || (++in.at, !in.number(week)) || in.peek() != '.' ||
          (++in.at, !in.number(day)) || month < 1 || month > 12 || week < 1 || week > 5 || day > 6)
        return false;
      date.month = static_cast<int>(month);
      date.week = static_cast<int>(week);
      date.day = static_cast<int>(day);
    } else if (in.peek() == '\0') {
      // No dates at all: the United States' rule, the second Sunday of March to the first of November.
      date.kind = ChangeDate::MonthWeekDay;
      date.month = isStart ? 3 : 11;
      date.week = isStart ? 2 : 1;
      date.day = 0;
    } else {
      return false;
    }
    // After a date, only the end of the text, a time or the next date may follow.
    if (in.peek() != '\0' && in.peek() != '/' && in.peek() != ',')
      return false;
    // Without a time, the change happens at 02:00 local time.
    date.secondsOfDay = 2 * 3600;
    if (in.peek() == '/') {
      ++in.at;
      if (in.peek() == '\0')
        return false;
      const bool negative = in.peek() == '-';
      in.at += negative;
      // When '/' is followed by no digits, the 02:00 default stands, negated after a '-'.
      std::int64_t hours = 2, minutes = 0, seconds = 0;
      in.clock(hours, minutes, seconds);
      // A negative time reaches into the day before: "/-1" is 23:00 of the previous day.
      date.secondsOfDay = (negative ? -1 : 1) * (hours * 3600 + minutes * 60 + seconds);
    }
    return true;
  };

  if (!in.name(rule.standard_.abbreviation))
    return rule;
  if (!offset(rule.standard_.offset)) {
    rule.standard_.offset = 0;
    return rule;
  }
  if (in.peek() == '\0') {
    rule.daylight_ = {rule.standard_.offset, true, rule.standard_.abbreviation};
    return rule;
  }
  if (in.name(rule.daylight_.abbreviation)) {
    if (!offset(rule.daylight_.offset))
      rule.daylight_.offset = rule.standard_.offset + 3600; // an hour ahead unless told
  }
  // The end date is read only after a valid start date.
  if (change(rule.start_, true))
    change(rule.end_, false);
  return rule;
}

// The UTC second of a change in a given year: the rule's day, plus its local time of day, minus
// the offset in force before the change.
std::int64_t PosixZoneRule::changeTime(const ChangeDate& date, std::int64_t year, int offset) {
  std::int64_t days = daysFromCivil(year, 1, 1);
  switch (date.kind) {
  case ChangeDate::JulianDay:
    // From day 60 on, a leap year's February 29 is skipped, so J60 is always March 1.
    days += date.day - 1 + (date.day >= 60 && isLeap(year));
    break;
  case ChangeDate::ZeroBasedDay:
    days += date.day;
    break;
  case ChangeDate::MonthWeekDay: {
    const std::int64_t first = daysFromCivil(year, date.month, 1);
    // Weekday with Sunday as 0, since day 0 gives 4. The + 11 lifts the negative remainders of
    // dates before 1970.
    const int weekdayOfFirst = static_cast<int>(((first % 7) + 11) % 7); // 1970-01-01 was a Thursday
    int day = date.day - weekdayOfFirst;
    if (day < 0)
      day += 7;
    // Week 5 is the last such weekday of the month.
    for (int week = 1; week < date.week && day + 7 < daysInMonth(year, date.month); ++week)
      day += 7;
    days = first + day;
    break;
  }
  }
  return days * kSecondsPerDay - offset + date.secondsOfDay;
}

LocalTime PosixZoneRule::at(std::int64_t seconds) const {
  // Millions of years either way are as far as any calendar arithmetic here needs to go.
  constexpr std::int64_t kLimit = std::int64_t{1} << 52;
  // Clamping keeps the year and the seconds of its changes well within 64-bit range.
  seconds = std::clamp(seconds, -kLimit, kLimit);
  // The changes of the moment's year in UTC, as the C library picks them; a rule whose daylight time spans the
  // new year (the southern hemisphere's) has its start after its end.
  const std::int64_t year = yearOfDays(floorDiv(seconds, kSecondsPerDay));
  // The start is measured in standard time and the end in daylight time, each being the offset in
  // force just before its change.
  const std::int64_t start = changeTime(start_, year, standard_.offset);
  const std::int64_t end = changeTime(end_, year, daylight_.offset);
  // For a start in October and an end in April, daylight time is before the April end or from the
  // October start on.
  const bool daylight = start > end ? (seconds < end || seconds >= start) : (seconds >= start && seconds < end);
  return {daylight ? daylight_ : standard_, standard_.offset};
}

// ---- zone files ----

namespace {

// Transitions are UTC seconds with one type index each in typeOf. The footer is the rule text that
// follows the data.
struct FileContents {
  std::vector<std::int64_t> transitions;
  std::vector<std::uint8_t> typeOf;
  std::vector<LocalTimeType> types;
  std::optional<std::string> footer;
};

std::uint64_t bigEndian(const unsigned char* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value = value << 8 | bytes[i];
  return value;
}

std::optional<FileContents> readZoneFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::string bytes;
  constexpr std::size_t kMaximumSize = 4 << 20;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (bytes.size() > kMaximumSize)
    return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();

  struct Counts {
    std::uint64_t isUniversal, isStandard, leaps, transitions, types, characters;
  };
  // A header is 44 bytes: "TZif", a version byte, then six big-endian 4-byte counts starting at
  // byte 20.
  auto header = [&](std::size_t at, Counts& counts) {
    if (at + 44 > size || bytes.compare(at, 4, "TZif") != 0)
      return false;
    std::uint64_t* fields[] = {&counts.isUniversal, &counts.isStandard, &counts.leaps,
                               &counts.transitions, &counts.types,      &counts.characters};
    for (int i = 0; i < 6; ++i)
      *fields[i] = bigEndian(data + at + 20 + 4 * i, 4);
    return true;
  };
  // Each transition takes a time of timeWidth bytes plus a type byte; each type takes 6 bytes;
  // each leap record takes timeWidth + 4 bytes; each indicator takes one byte. For 2 transitions,
  // 1 type and 4 characters at width 8, that is 28 bytes.
  auto blockSize = [](const Counts& c, int timeWidth) {
    return c.transitions * (timeWidth + 1) + c.types * 6 + c.characters + c.leaps * (timeWidth + 4) + c.isStandard +
           c.isUniversal;
  };

  Counts counts{};
  if (!header(0, counts))
    return std::nullopt;
  std::size_t at = 44;
  int timeWidth = 4;
  const bool hasVersion2Data = data[4] != 0;
  if (hasVersion2Data) {
    // Bounding each count by the file size (at most 4 MiB) keeps the products in blockSize far
    // from overflow.
    if (counts.transitions > size || counts.types > size || counts.characters > size || counts.leaps > size ||
        counts.isStandard > size || counts.isUniversal > size)
      return std::nullopt;
    at += blockSize(counts, 4);
    if (!header(at, counts))
      return std::nullopt;
    at += 44;
    timeWidth = 8;
  }
  // A type index is one byte, so there are 1 to 256 types. Indicator counts are zero or one per
  // type, and the whole block must fit in the file.
  if (counts.transitions > size || counts.types > 256 || counts.types == 0 || counts.characters > size ||
      counts.leaps > size || (counts.isStandard != 0 && counts.isStandard != counts.types) ||
      (counts.isUniversal != 0 && counts.isUniversal != counts.types) || at + blockSize(counts, timeWidth) > size)
    return std::nullopt;

  FileContents out;
  const unsigned char* p = data + at;
  for (std::uint64_t i = 0; i < counts.transitions; ++i, p += timeWidth) {
    const std::uint64_t raw = bigEndian(p, timeWidth);
    // 32-bit times are sign-extended so that those before 1970 stay negative.
    out.transitions.push_back(timeWidth == 8 ? static_cast<std::int64_t>(raw)
                                             : static_cast<std::int64_t>(static_cast<std::int32_t>(raw)));
  }
  for (std::uint64_t i = 0; i < counts.transitions; ++i, ++p) {
    if (*p >= counts.types)
      return std::nullopt;
    out.typeOf.push_back(*p);
  }
  const unsigned char* names = p + counts.types * 6;
  for (std::uint64_t i = 0; i < counts.types; ++i, p += 6) {
    const auto offset = static_cast<std::int32_t>(bigEndian(p, 4));
    // The daylight byte must be 0 or 1, and the abbreviation index must fall inside the character
    // block.
    if (p[4] > 1 || p[5] >= counts.characters)
      return std::nullopt;
    const char* name = reinterpret_cast<const char*>(names + p[5]);
    // strnlen stops an unterminated abbreviation at the end of the character block.
    out.types.push_back({offset, p[4] == 1, std::string(name, strnlen(name, counts.characters - p[5]))});
  }
  p = names + counts.characters + counts.leaps * (timeWidth + 4) + counts.isStandard + counts.isUniversal;
  // at relies on ascending order for upper_bound.
  if (!std::is_sorted(out.transitions.begin(), out.transitions.end()))
    return std::nullopt;

  if (hasVersion2Data) {
    const std::size_t footerAt = static_cast<std::size_t>(p - data);
    // The footer sits between two newlines; an empty one leaves footer unset.
    if (footerAt < size && bytes[footerAt] == '\n') {
      const std::size_t close = bytes.find('\n', footerAt + 1);
      if (close != std::string::npos && close > footerAt + 1)
        out.footer = bytes.substr(footerAt + 1, close - footerAt - 1);
    }
  }
  return out;
}

} // namespace

std::shared_ptr<const ZoneRules> ZoneRules::fromFile(const std::string& path) {
  auto contents = readZoneFile(path);
  if (!contents)
    return nullptr;
  auto rules = std::make_shared<ZoneRules>();
  rules->transitions_ = std::move(contents->transitions);
  rules->typeOf_ = std::move(contents->typeOf);
  rules->types_ = std::move(contents->types);
  if (contents->footer)
    rules->footer_ = PosixZoneRule::parse(*contents->footer);
  // The standard offset beneath each transition's type: its own, or for daylight time the last standard one.
  int standard = rules->types_.front().offset;
  for (const LocalTimeType& type : rules->types_)
    if (!type.isDaylight) {
      standard = type.offset;
      break;
    }
  // standardOf_ runs parallel to typeOf_, one entry per transition.
  for (std::uint8_t type : rules->typeOf_) {
    if (!rules->types_[type].isDaylight)
      standard = rules->types_[type].offset;
    rules->standardOf_.push_back(standard);
  }
  return rules;
}

// With no table, every lookup goes to the rule.
std::shared_ptr<const ZoneRules> ZoneRules::fromPosixRule(std::string_view text) {
  auto rules = std::make_shared<ZoneRules>();
  rules->footer_ = PosixZoneRule::parse(text);
  return rules;
}

// A single UTC type with no table and no rule, so at always returns it.
std::shared_ptr<const ZoneRules> ZoneRules::utc() {
  auto rules = std::make_shared<ZoneRules>();
  rules->types_ = {{0, false, "UTC"}};
  return rules;
}

LocalTime ZoneRules::at(std::int64_t seconds) const {
  if (transitions_.empty() && footer_)
    return footer_->at(seconds);
  if (transitions_.empty() || seconds < transitions_.front()) {
    // Before the table: the first standard-time type (or the first type when all are daylight time).
    auto standard = std::find_if(types_.begin(), types_.end(), [](auto& type) { return !type.isDaylight; });
    const LocalTimeType& type = standard != types_.end() ? *standard : types_.front();
    return {type, type.offset};
  }
  // Without a rule, the last transition's type holds for ever after.
  if (seconds >= transitions_.back() && footer_)
    return footer_->at(seconds);
  // upper_bound finds the first transition after the moment, and one less is the last at or before
  // it. With transitions {100, 200}, second 150 gives index 0 and second 200 gives index 1.
  const std::size_t index =
      std::upper_bound(transitions_.begin(), transitions_.end(), seconds) - transitions_.begin() - 1;
  return {types_[typeOf_[index]], standardOf_[index]};
}

bool ZoneRules::hasDaylight() const {
  return std::any_of(types_.begin(), types_.end(), [](auto& type) { return type.isDaylight; }) ||
         (footer_ && footer_->hasDaylight());
}

} // namespace detail
