/*
 * Tests StringsFile::parse, which turns the bytes of a strings table into a key-to-text table or
 * an error message. Inputs come as UTF-8 text in the strings syntax (comments, escapes, unquoted
 * tokens), as UTF-16 after either byte-order mark, or as XML or binary property lists built with
 * libplist. Each case checks either the exact resulting table or the exact error text, which
 * includes a line number for syntax errors in the text form. The parseText and utf16 helpers build
 * the byte input from readable source text.
 */
#include "platform/foundation/bundles/StringsFile.h"

#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

namespace {

using testing_bundles::bytesOf;
using Table = StringsFile::Table;

// Parses a narrow string by handing its bytes to the parser unchanged.
StringsFile::Result parseText(const std::string& text) {
  return StringsFile::parse(bytesOf(text));
}

// The UTF-16 bytes of `units` after a byte-order mark.
std::vector<std::uint8_t> utf16(const std::u16string& units, bool littleEndian) {
  // The byte-order mark is FF FE for little-endian and FE FF for big-endian.
  std::vector<std::uint8_t> out =
      littleEndian ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
  for (char16_t u : units) {
    // Each 16-bit unit is split into two bytes, written low byte first for little-endian;
    // characters beyond U+FFFF are already two units in a u16string.
    const auto high = static_cast<std::uint8_t>(u >> 8), low = static_cast<std::uint8_t>(u & 0xFF);
    out.push_back(littleEndian ? low : high);
    out.push_back(littleEndian ? high : low);
  }
  return out;
}

struct ValidCase {
  const char* name;
  std::string text;
  Table expected;
};

TEST(StringsFileTest, ReadsTheTextForm) {
  // Worked examples: octal \101 is 65, "A", and \60 is 48, "0"; \UD83D\UDE00 is a surrogate pair
  // joined into one 4-byte UTF-8 character, while a high surrogate followed by "b", or a low one
  // standing alone, each become U+FFFD.
  const std::vector<ValidCase> cases = {
      {"plain entry", R"("More Looks" = "Weitere Looks";)", {{"More Looks", "Weitere Looks"}}},
      {"empty file", "", {}},
      {"only comments and space", "/* header */\n// nothing here\n  \t\n", {}},
      {"both comment styles between entries",
       "/* first */\n\"a\" = \"1\"; // trailing\n\"b\" /* inside */ = /* again */ \"2\" ;\n",
       {{"a", "1"}, {"b", "2"}}},
      {"comment markers inside quotes are text",
       R"("a" = "/* not // a comment */";)",
       {{"a", "/* not // a comment */"}}},
      {"character escapes",
       R"("k" = "l1\nl2\t\"q\" \\ \'s\' \r\a\b\f\v";)",
       {{"k", "l1\nl2\t\"q\" \\ 's' \r\a\b\f\v"}}},
      {"octal escape", R"("k" = "\101\60x";)", {{"k", "A0x"}}},
      {"unicode escapes", R"("k" = "caf\U00E9 \u00fc";)", {{"k", "caf\xC3\xA9 \xC3\xBC"}}},
      {"surrogate pair escapes", R"("k" = "\UD83D\UDE00!";)", {{"k", "\xF0\x9F\x98\x80!"}}},
      {"a lone surrogate escape becomes U+FFFD",
       R"("k" = "a\UD83Db\UDE00";)",
       {{"k", "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"}}},
      {"raw UTF-8 and newlines inside quotes",
       "\"k\" = \"Gr\xC3\xBC\xC3\x9F\x65\nzwei\";",
       {{"k", "Gr\xC3\xBC\xC3\x9F"
              "e\nzwei"}}},
      {"unquoted key and value", "title = Value_1.2/x:y-z$+;", {{"title", "Value_1.2/x:y-z$+"}}},
      {"a key alone maps to itself", R"("Same"; other;)", {{"Same", "Same"}, {"other", "other"}}},
      {"the later duplicate wins", R"("k" = "first"; "k" = "second";)", {{"k", "second"}}},
      {"empty key and value", R"("" = "";)", {{"", ""}}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF\"k\" = \"v\";", {{"k", "v"}}},
  };
  for (const auto& c : cases) {
    auto result = parseText(c.text);
    // ASSERT stops at the first case that fails to parse and prints the parser's reason.
    ASSERT_TRUE(result.table) << c.name << ": " << result.error;
    EXPECT_EQ(*result.table, c.expected) << c.name;
  }
}

TEST(StringsFileTest, RejectsMalformedTextWithTheReasonAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a" = "b")", "expected ';' after the value at line 1"},
      {"\"a\" = \"b\";\n\n\"c\" \"d\";", "expected '=' or ';' after the key at line 3"},
      {"\"a\" = \"b;\n", "unterminated quoted string at line 1"},
      {"\"a\" = \"b\\", "unterminated quoted string at line 1"},
      {"/* never closed", "unterminated comment at line 1"},
      {"= \"b\";", "expected a key at line 1"},
      {"\"a\" = ;", "expected a value at line 1"},
      {R"("a" = "\Uzz";)", "expected hexadecimal digits after \\U at line 1"},
      {"\"a\" = \"\xC3\x28\";", "malformed UTF-8 text"},
      {"{ \"a\" = \"b\"; }", "expected a key at line 1"},
  };
  for (const auto& [text, reason] : cases) {
    auto result = parseText(text);
    EXPECT_FALSE(result.table) << text;
    EXPECT_EQ(result.error, reason) << text;
  }
}

TEST(StringsFileTest, ReadsUTF16WithEitherByteOrder) {
  // Includes a character beyond U+FFFF, stored as a surrogate pair, and a \U escape that must
  // still be decoded after the UTF-16 bytes are read.
  const std::u16string text = u"/* \u00DC */ \"More Looks\" = \"Mehr \U0001F600\";\n\"b\" = \"\\U00E9\";";
  for (bool littleEndian : {true, false}) {
    auto result = StringsFile::parse(utf16(text, littleEndian));
    ASSERT_TRUE(result.table) << result.error;
    EXPECT_EQ(*result.table, (Table{{"More Looks", "Mehr \xF0\x9F\x98\x80"}, {"b", "\xC3\xA9"}}));
  }
}

TEST(StringsFileTest, RejectsBrokenUTF16) {
  auto odd = utf16(u"\"a\" = \"b\";", true);
  // One extra byte makes the length odd.
  odd.push_back(0x41);
  EXPECT_EQ(StringsFile::parse(odd).error, "UTF-16 text with an odd number of bytes");
  std::u16string units = u"\"a\" = \"";
  // A high surrogate followed by a quote rather than a low surrogate.
  units += static_cast<char16_t>(0xD800);
  units += u"\";";
  auto loneSurrogate = utf16(units, true);
  auto result = StringsFile::parse(loneSurrogate);
  EXPECT_FALSE(result.table);
  EXPECT_EQ(result.error, "malformed UTF-16 text");
}

TEST(StringsFileTest, ReadsPropertyListTablesOfTexts) {
  using testing_bundles::PlistFormat;
  for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
    auto result =
        StringsFile::parse(testing_bundles::plistOfTexts({{"More Looks", "Plus de looks"}, {"x", ""}}, format));
    ASSERT_TRUE(result.table) << result.error;
    EXPECT_EQ(*result.table, (Table{{"More Looks", "Plus de looks"}, {"x", ""}}));
  }
}

TEST(StringsFileTest, RejectsPropertyListsThatAreNoTablesOfTexts) {
  // A dictionary whose value is a number; the error must name the key.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "count", plist_new_uint(3));
  char* bytes = nullptr;
  uint32_t length = 0;
  // libplist allocates the output buffer, and the test frees it with free after copying.
  plist_to_bin(dict, &bytes, &length);
  std::vector<std::uint8_t> binary(bytes, bytes + length);
  std::free(bytes);
  plist_free(dict);
  EXPECT_EQ(StringsFile::parse(binary).error, "the value for key \"count\" is no text");

  // A valid property list whose root is a list.
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("a"));
  plist_to_xml(list, &bytes, &length);
  std::vector<std::uint8_t> xml(bytes, bytes + length);
  std::free(bytes);
  plist_free(list);
  EXPECT_EQ(StringsFile::parse(xml).error, "the property list's root is no dictionary");

  auto truncated = testing_bundles::plistOfTexts({{"k", "v"}}, testing_bundles::PlistFormat::Binary);
  // Cutting the binary form in half leaves it unreadable.
  truncated.resize(truncated.size() / 2);
  auto result = StringsFile::parse(truncated);
  EXPECT_FALSE(result.table);
  EXPECT_EQ(result.error, "malformed binary property list");
}

} // namespace
