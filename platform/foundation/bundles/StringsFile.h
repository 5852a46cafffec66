// StringsFile: reads a localized-string table file (`<language>.lproj/<Table>.strings`) into a key-to-text map.
//
// Accepted forms, as the platform's bundles ship them:
// - text: `"key" = "value";` entries, `/* ... */` and `// ...` comments, `"key";` (the value is the key), quoted
//   strings with backslash escapes (\n \t \r \a \b \f \v \" \' \\, octal \101, \U00E9 with surrogate pairs as two
//   escapes), unquoted keys and values of letters, digits and `_$+/:.-`; encoded as UTF-8 (optionally with a
//   byte-order mark) or UTF-16 with a little- or big-endian byte-order mark. A later duplicate key wins.
// - a binary or XML property list whose root is a dictionary of texts.
//
//   auto parsed = StringsFile::parse(bytes);
//   if (parsed.table) parsed.table->at("More Looks");  // "Weitere Looks"
//   else std::cerr << parsed.error;                    // "expected ';' after the value at line 3"
//
// Parsing is a pure function: any input gives either a table or a reason, never a crash; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

class StringsFile {
public:
  using Table = std::unordered_map<std::string, std::string>;
  struct Result {
    std::optional<Table> table; // absent when the bytes are no strings table
    std::string error;          // why, when `table` is absent
  };

  static Result parse(std::span<const std::uint8_t> bytes);
};
