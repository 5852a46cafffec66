#include "platform/foundation/runtime/Format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>

std::int64_t FormatArg::asSigned() const {
  switch (kind_) {
  case Kind::Signed:
    return signed_;
  case Kind::Unsigned:
    return static_cast<std::int64_t>(unsigned_);
  case Kind::Double:
    if (!(double_ == double_))
      return 0;
    if (double_ >= 9.2233720368547758e18)
      return std::numeric_limits<std::int64_t>::max();
    if (double_ <= -9.2233720368547758e18)
      return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(double_);
  case Kind::Text:
    return 0;
  case Kind::ObjectRef:
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(object_));
  case Kind::Pointer:
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer_));
  }
  return 0;
}

std::uint64_t FormatArg::asUnsigned() const {
  if (kind_ == Kind::Unsigned)
    return unsigned_;
  if (kind_ == Kind::Double && double_ >= 0) {
    if (double_ >= 1.8446744073709552e19)
      return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(double_);
  }
  return static_cast<std::uint64_t>(asSigned());
}

double FormatArg::asDouble() const {
  switch (kind_) {
  case Kind::Double:
    return double_;
  case Kind::Signed:
    return static_cast<double>(signed_);
  case Kind::Unsigned:
    return static_cast<double>(unsigned_);
  default:
    return 0;
  }
}

std::string FormatArg::asText() const {
  switch (kind_) {
  case Kind::Text:
    return nullText_ ? std::string("(null)") : std::string(text_);
  case Kind::ObjectRef:
    return describe(object_);
  case Kind::Signed:
    return std::to_string(signed_);
  case Kind::Unsigned:
    return std::to_string(unsigned_);
  case Kind::Double: {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", double_);
    return buffer;
  }
  case Kind::Pointer: {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer_);
    return buffer;
  }
  }
  return {};
}

void FormatArg::appendText(std::string& out) const {
  if (kind_ == Kind::Text && !nullText_)
    out.append(text_);
  else
    out += asText();
}

const void* FormatArg::asPointer() const {
  switch (kind_) {
  case Kind::Pointer:
    return pointer_;
  case Kind::ObjectRef:
    return object_;
  case Kind::Text:
    return text_.data();
  default:
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(asUnsigned()));
  }
}

namespace {

// The flags of a conversion, as bits: printf gives a repeated flag no further meaning and ignores their order.
// Bit i stands for kFlagCharacters[i].
constexpr char kFlagCharacters[] = "-+ #0";
enum FlagBit : unsigned char {
  kFlagMinus = 1,
  kFlagPlus = 2,
  kFlagSpace = 4,
  kFlagHash = 8,
  kFlagZero = 16,
};

struct Spec {
  unsigned char flags = 0;
  int width = -1;
  int precision = -1;
  char length = 0; // 'H' hh, 'h', 'l', 'L' ll/q/j, 'z', 't', 'D' long double
  char conversion = 0;
};

// Pads or truncates an already converted text the way %s does.
void appendText(std::string& out, std::string text, const Spec& spec) {
  if (spec.precision < 0 && spec.width <= 0) {
    out += text;
    return;
  }
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
    // Cut on a UTF-8 boundary so that a precision never splits a character.
    std::size_t cut = static_cast<std::size_t>(spec.precision);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
  }
  std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  if (text.size() >= width) {
    out += text;
  } else if (spec.flags & kFlagMinus) {
    out += text;
    out.append(width - text.size(), ' ');
  } else {
    out.append(width - text.size(), ' ');
    out += text;
  }
}

template <class T> void appendPrintf(std::string& out, const Spec& spec, const char* lengthText, T value) {
  // "%", five flags, two bounded numbers with a ".", a length of at most two letters and the conversion.
  char fmt[40];
  char* p = fmt;
  *p++ = '%';
  for (int bit = 0; bit < 5; ++bit)
    if (spec.flags & (1 << bit))
      *p++ = kFlagCharacters[bit];
  if (spec.width >= 0)
    p = std::to_chars(p, fmt + sizeof fmt, spec.width).ptr;
  if (spec.precision >= 0) {
    *p++ = '.';
    p = std::to_chars(p, fmt + sizeof fmt, spec.precision).ptr;
  }
  for (const char* l = lengthText; *l;)
    *p++ = *l++;
  *p++ = spec.conversion;
  *p = '\0';
  char small[128];
  int n = std::snprintf(small, sizeof small, fmt, value);
  if (n < 0)
    return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

// Writes the decimal digits of `value` so that they end just before `end`; returns where they start. Two digits a
// step from a table, without first counting them as std::to_chars does.
char* writeDecimal(char* end, std::uint64_t value) {
  static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                   "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                   "8081828384858687888990919293949596979899";
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  }
  if (value >= 10) {
    end -= 2;
    end[0] = kPairs[value * 2];
    end[1] = kPairs[value * 2 + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// The integer conversions that need printf's padding, signs, bases or narrow lengths. Kept out of line so that the
// plain decimal path below does not pay for this one's stack frame.
[[gnu::noinline]] void appendIntegerWithPrintf(std::string& out, const Spec& spec, const FormatArg& arg) {
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  switch (spec.length) {
  case 'H':
    if (isSigned)
      return appendPrintf(out, spec, "", static_cast<int>(static_cast<signed char>(arg.asSigned())));
    return appendPrintf(out, spec, "", static_cast<unsigned>(static_cast<unsigned char>(arg.asUnsigned())));
  case 'h':
    if (isSigned)
      return appendPrintf(out, spec, "", static_cast<int>(static_cast<short>(arg.asSigned())));
    return appendPrintf(out, spec, "", static_cast<unsigned>(static_cast<unsigned short>(arg.asUnsigned())));
  case 0:
    if (isSigned)
      return appendPrintf(out, spec, "", static_cast<int>(arg.asSigned()));
    return appendPrintf(out, spec, "", static_cast<unsigned>(arg.asUnsigned()));
  default:
    if (isSigned)
      return appendPrintf(out, spec, "ll", static_cast<long long>(arg.asSigned()));
    return appendPrintf(out, spec, "ll", static_cast<unsigned long long>(arg.asUnsigned()));
  }
}

void appendInteger(std::string& out, const Spec& spec, const FormatArg& arg) {
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  // The common plain decimal conversions skip snprintf: log lines are full of them.
  if (spec.flags != 0 || spec.width >= 0 || spec.precision >= 0 || spec.length == 'H' || spec.length == 'h' ||
      !(isSigned || spec.conversion == 'u'))
    return appendIntegerWithPrintf(out, spec, arg);
  std::uint64_t magnitude;
  bool negative = false;
  if (isSigned) {
    // Without a length modifier the argument is an int, as printf would read it.
    const std::int64_t value =
        spec.length == 0 ? static_cast<std::int64_t>(static_cast<int>(arg.asSigned())) : arg.asSigned();
    negative = value < 0;
    // Negated as unsigned: the most negative value has no positive counterpart.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else {
    magnitude = spec.length == 0 ? static_cast<unsigned>(arg.asUnsigned()) : arg.asUnsigned();
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  char* begin = writeDecimal(end, magnitude);
  if (negative)
    *--begin = '-';
  out.append(begin, static_cast<std::size_t>(end - begin));
}

void appendCharacter(std::string& out, const Spec& spec, std::uint32_t c) {
  // A lone UTF-16 surrogate or a value beyond Unicode has no UTF-8 form: it prints as the replacement character, so
  // that the text stays valid UTF-8.
  if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0x110000)
    c = 0xFFFD;
  std::string text;
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (c >> 18)));
    text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  Spec plain = spec;
  plain.precision = -1;
  appendText(out, std::move(text), plain);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number at `i`; -1 when there is none.
int readNumber(std::string_view f, std::size_t& i) {
  if (i >= f.size() || !isDigit(f[i]))
    return -1;
  long value = 0;
  while (i < f.size() && isDigit(f[i])) {
    value = value * 10 + (f[i] - '0');
    if (value > 100000)
      value = 100000; // keeps hostile widths from asking for gigabytes
    ++i;
  }
  return static_cast<int>(value);
}

// The flag bit of a flag character; 0 for any other character. The ' flag (thousands grouping) is accepted and
// dropped: snprintf's handling of it depends on the C locale.
unsigned char flagBit(char c, bool& isFlag) {
  isFlag = true;
  switch (c) {
  case '-':
    return kFlagMinus;
  case '+':
    return kFlagPlus;
  case ' ':
    return kFlagSpace;
  case '#':
    return kFlagHash;
  case '0':
    return kFlagZero;
  case '\'':
    return 0;
  default:
    isFlag = false;
    return 0;
  }
}

} // namespace

std::string formatWithArguments(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  appendFormatWithArguments(out, format, args);
  return out;
}

void appendFormatWithArguments(std::string& out, std::string_view f, std::span<const FormatArg> args) {
  std::size_t nextArg = 0;
  auto take = [&](std::size_t position) -> const FormatArg* {
    std::size_t index = position ? position - 1 : nextArg++;
    return index < args.size() ? &args[index] : nullptr;
  };

  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t percent = f.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, percent - i));
    i = percent + 1;
    if (i >= f.size())
      break;
    if (f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }

    Spec spec;
    // Positional argument "n$".
    std::size_t position = 0;
    if (isDigit(f[i])) {
      std::size_t j = i;
      int n = readNumber(f, j);
      if (n > 0 && j < f.size() && f[j] == '$') {
        position = static_cast<std::size_t>(n);
        i = j + 1;
      }
    }
    for (bool isFlag = true; i < f.size();) {
      const unsigned char bit = flagBit(f[i], isFlag);
      if (!isFlag)
        break;
      spec.flags |= bit;
      ++i;
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      const FormatArg* w = take(0);
      // Clamped before the sign is taken off: the negation of the most negative width would overflow.
      const std::int64_t width = std::clamp<std::int64_t>(w ? w->asSigned() : 0, -100000, 100000);
      if (width < 0)
        spec.flags |= kFlagMinus;
      spec.width = static_cast<int>(width < 0 ? -width : width);
    } else if (i < f.size() && isDigit(f[i])) {
      spec.width = readNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        const FormatArg* p = take(0);
        long precision = p ? static_cast<long>(p->asSigned()) : -1;
        spec.precision = precision < 0 ? -1 : static_cast<int>(std::min(precision, 100000L));
      } else {
        int p = readNumber(f, i);
        spec.precision = p < 0 ? 0 : p;
      }
    }
    for (bool isLength = true; isLength && i < f.size();) {
      switch (f[i]) {
      case 'h':
        spec.length = spec.length == 'h' ? 'H' : 'h';
        break;
      case 'L':
        spec.length = 'D';
        break;
      case 'l':
        spec.length = spec.length == 'l' ? 'L' : 'l';
        break;
      case 'q':
      case 'j':
      case 'z':
      case 't':
        spec.length = 'L';
        break;
      default:
        isLength = false;
        continue;
      }
      ++i;
    }
    if (i >= f.size())
      break;
    spec.conversion = f[i++];

    const FormatArg* arg = nullptr;
    switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if ((arg = take(position)))
        appendInteger(out, spec, *arg);
      break;
    case 'D':
    case 'U':
    case 'O':
      spec.conversion = static_cast<char>(spec.conversion - 'A' + 'a');
      spec.length = 'l';
      if ((arg = take(position)))
        appendInteger(out, spec, *arg);
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if ((arg = take(position)))
        appendPrintf(out, spec, "", arg->asDouble());
      break;
    case 'c':
    case 'C':
      if ((arg = take(position)))
        appendCharacter(out, spec, static_cast<std::uint32_t>(arg->asUnsigned()));
      break;
    case 's':
    case 'S':
    case '@':
      if (!(arg = take(position)))
        break;
      if (arg->kind() == FormatArg::Kind::Text && spec.precision < 0 && spec.width <= 0)
        arg->appendText(out); // no copy for the most common argument
      else
        appendText(out, arg->asText(), spec);
      break;
    case 'p':
      if ((arg = take(position)))
        appendPrintf(out, spec, "", arg->asPointer());
      break;
    case 'n':
      take(position); // never written through: a format must not write memory
      break;
    default:
      // An unknown conversion is copied as it stands.
      out.push_back('%');
      out.push_back(spec.conversion);
      break;
    }
  }
}
