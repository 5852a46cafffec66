/*
 * Tests how URLRequest keeps its method and header fields, and how cr_cURLString renders a request
 * as a curl command line. makeRequest builds each request from a RequestSpec by setting the
 * method, then the headers in order, then the body. The first cases compare the rendered text
 * exactly. The last test passes each command through bash, both as a script and as input typed
 * into an interactive shell, with curl replaced by a function that prints its arguments. It then
 * checks that the shell hands over every request text unchanged and runs none of it.
 */
#include "CRKit/runtime/URLRequest+CRKit.h"
#include "platform/foundation/url/URLRequest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Copies by size, not up to the first zero byte, so a body such as "a\0b" keeps all three bytes.
Ref<NSData> dataOf(const std::string& bytes) {
  return NSData::dataWithBytes(bytes.data(), bytes.size());
}

// A failed parse is reported with the text but its null result is still returned, so the other
// checks in the test still run.
Ref<NSURL> url(const char* text) {
  Ref<NSURL> result = NSURL::URLWithString(text);
  EXPECT_TRUE(result) << text;
  return result;
}

// Each field left at its default means the matching setter is never called. A nullptr URL gives a
// request without a URL, a missing method leaves the request's default, and a missing body leaves
// no body at all, which differs from an empty body.
struct RequestSpec {
  RequestSpec(const char* url = nullptr, std::optional<std::string> method = std::nullopt,
              std::vector<URLRequest::HeaderField> headers = {}, std::optional<std::string> body = std::nullopt)
      : url(url), method(std::move(method)), headers(std::move(headers)), body(std::move(body)) {}
  const char* url;
  std::optional<std::string> method;
  std::vector<URLRequest::HeaderField> headers;
  std::optional<std::string> body;
};

// Headers go through setValueForHTTPHeaderField one by one in spec order. Because that call
// replaces a field matched without case, a repeated name keeps its first spelling and position and
// takes the last value.
URLRequest makeRequest(const RequestSpec& spec) {
  URLRequest request(spec.url ? url(spec.url) : nullptr);
  if (spec.method)
    request.setHTTPMethod(*spec.method);
  for (const auto& [name, value] : spec.headers)
    request.setValueForHTTPHeaderField(value, name);
  if (spec.body)
    request.setHTTPBody(dataOf(*spec.body));
  return request;
}

// Traced: "content-type" replaces the value at the existing field's place, and adding "b" under
// "x-first" joins it to "a" with a comma, giving "a,b". A field added under a new name goes to the
// end.
TEST(URLRequestTest, HeaderFieldsKeepSpellingAndOrderAndMatchWithoutCase) {
  URLRequest request(url("https://example.com/"));
  EXPECT_EQ(request.httpMethod(), "GET");
  request.setValueForHTTPHeaderField("text/plain", "Content-Type");
  request.setValueForHTTPHeaderField("a", "X-First");
  request.setValueForHTTPHeaderField("application/json", "content-type"); // replaces in place, keeps "Content-Type"
  request.addValueForHTTPHeaderField("b", "x-first");
  request.addValueForHTTPHeaderField("1", "X-Added");
  EXPECT_EQ(request.allHTTPHeaderFields(),
            (std::vector<URLRequest::HeaderField>{
                {"Content-Type", "application/json"}, {"X-First", "a,b"}, {"X-Added", "1"}}));
  EXPECT_EQ(request.valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(request.valueForHTTPHeaderField("Missing"), std::nullopt);
  // A nullopt value removes the field, found without case, and the later fields keep their order.
  request.setValueForHTTPHeaderField(std::nullopt, "X-FIRST");
  EXPECT_EQ(request.allHTTPHeaderFields(),
            (std::vector<URLRequest::HeaderField>{{"Content-Type", "application/json"}, {"X-Added", "1"}}));

  // The copy must not share state with the original: its new method and header value leave request
  // at "GET" and "1".
  URLRequest copy = request;
  copy.setHTTPMethod("PUT");
  copy.setValueForHTTPHeaderField("2", "X-Added");
  EXPECT_EQ(request.httpMethod(), "GET");
  EXPECT_EQ(request.valueForHTTPHeaderField("X-Added"), "1");
  // An empty method is not stored, and the method reads as "GET" again.
  copy.setHTTPMethod("");
  EXPECT_EQ(copy.httpMethod(), "GET");
  // "b" matches "B", so the third pair replaces the first pair's value in place under the spelling
  // "B", giving {B:3},{A:2}.
  copy.setAllHTTPHeaderFields({{"B", "1"}, {"A", "2"}, {"b", "3"}});
  EXPECT_EQ(copy.allHTTPHeaderFields(), (std::vector<URLRequest::HeaderField>{{"B", "3"}, {"A", "2"}}));
}

// Expected shape: the URL goes in double quotes, and each further option goes on a continuation
// line made of " \\\n\t". HEAD becomes --head on the first line, and GET adds no -X. Only the
// exact spelling "Cookie" is dropped. A body is written only when it is valid UTF-8, and an empty
// one still gives -d ''.
TEST(CURLStringTest, PlainRequestsComeOutExactly) {
  struct Case {
    const char* what;
    RequestSpec request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no URL", {nullptr, "POST", {{"Accept", "x"}}, "body"}, ""},
      {"GET without headers or body", {"https://example.com/looks?id=4"}, "curl \"https://example.com/looks?id=4\""},
      {"explicit GET", {"https://example.com/", "GET"}, "curl \"https://example.com/\""},
      {"POST with a header and a UTF-8 body",
       {"https://api.example.com/v1/looks", "POST", {{"Accept", "application/json"}}, R"({"look":1})"},
       "curl \"https://api.example.com/v1/looks\" \\\n\t-X POST \\\n\t-H 'Accept: application/json' \\\n\t"
       "-d '{\"look\":1}'"},
      {"HEAD",
       {"http://example.com/a", "HEAD", {{"X-Trace", "1"}}},
       "curl \"http://example.com/a\" --head \\\n\t-H 'X-Trace: 1'"},
      {"headers in the request's order, Cookie left out",
       {"https://example.com/", "DELETE", {{"Zeta", "z"}, {"Cookie", "session=1"}, {"Alpha", "a"}}},
       "curl \"https://example.com/\" \\\n\t-X DELETE \\\n\t-H 'Zeta: z' \\\n\t-H 'Alpha: a'"},
      {"only Cookie", {"https://example.com/", "GET", {{"Cookie", "session=1"}}}, "curl \"https://example.com/\""},
      {"lower-case cookie is listed",
       {"https://example.com/", "GET", {{"cookie", "session=1"}}},
       "curl \"https://example.com/\" \\\n\t-H 'cookie: session=1'"},
      {"body that is not UTF-8 adds nothing",
       {"https://example.com/", "PUT", {}, std::string("\xff\xfe\x00\x01", 4)},
       "curl \"https://example.com/\" \\\n\t-X PUT"},
      {"empty body",
       {"https://example.com/", "POST", {}, ""},
       "curl \"https://example.com/\" \\\n\t-X POST \\\n\t-d ''"},
      {"multi-byte UTF-8 body and value",
       {"https://example.com/", "PATCH", {{"X-Name", "Zoë"}}, "Grüße 👋\nzwei"},
       "curl \"https://example.com/\" \\\n\t-X PATCH \\\n\t-H 'X-Name: Zoë' \\\n\t-d 'Grüße 👋\nzwei'"},
      {"plain custom method", {"https://example.com/", "PROPFIND"}, "curl \"https://example.com/\" \\\n\t-X PROPFIND"},
  };
  // c.what names the failing case, since all cases share one test.
  for (const Case& c : cases)
    EXPECT_EQ(cr_cURLString(makeRequest(c.request)), c.expected) << c.what;
}

// Each malformed body must drop the whole -d option rather than be written in part.
TEST(CURLStringTest, BodiesThatAreNotWellFormedUTF8AreLeftOut) {
  const std::string malformed[] = {
      "\xc0\xaf",         // overlong "/"
      "\xe0\x80\xaf",     // overlong, three bytes
      "\xed\xa0\x80",     // a surrogate
      "\xf4\x90\x80\x80", // past U+10FFFF
      "\xf5\x80\x80\x80", // lead byte never used
      "ok\xe2\x82",       // cut off at the end
      "\x80",             // continuation byte alone
      "\xc3\x28",         // lead byte followed by ASCII
  };
  for (const std::string& body : malformed)
    EXPECT_EQ(cr_cURLString(makeRequest({"https://example.com/", "POST", {}, body})),
              "curl \"https://example.com/\" \\\n\t-X POST")
        << testing::PrintToString(body);
  // Each well-formed body sits just inside a limit that one of the malformed bodies breaks. The
  // last one shows that a zero byte is valid and is copied straight into the single quotes.
  const std::string wellFormed[] = {"\xc2\x80",         "\xe0\xa0\x80",     "\xed\x9f\xbf",        "\xee\x80\x80",
                                    "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", std::string("a\0b", 3)};
  for (const std::string& body : wellFormed)
    EXPECT_EQ(cr_cURLString(makeRequest({"https://example.com/", "POST", {}, body})),
              "curl \"https://example.com/\" \\\n\t-X POST \\\n\t-d '" + body + "'")
        << testing::PrintToString(body);
}

// Single-quoted parts close and reopen around a quote, so it's becomes 'it'\''s'. In the
// double-quoted URL, $ becomes \$. Each ! leaves the double quotes and stands alone as '!'. So
// "x=!!" becomes "x="'!'""'!'"", which holds two empty double-quoted strings.
TEST(CURLStringTest, ShellMetacharactersAreQuoted) {
  struct Case {
    const char* what;
    RequestSpec request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"dollar in the URL", {"https://example.com/$(id)?q=$HOME"}, "curl \"https://example.com/\\$(id)?q=\\$HOME\""},
      {"single quote in header name, value and body",
       {"https://example.com/", "POST", {{"X-It's", "it's"}}, "'; rm -rf ~; echo '"},
       "curl \"https://example.com/\" \\\n\t-X POST \\\n\t-H 'X-It'\\''s: it'\\''s' \\\n\t"
       "-d ''\\''; rm -rf ~; echo '\\'''"},
      {"method that is no plain token",
       {"https://example.com/", "GET; touch x"},
       "curl \"https://example.com/\" \\\n\t-X 'GET; touch x'"},
      {"method with a quotation mark",
       {"https://example.com/", "A'B"},
       "curl \"https://example.com/\" \\\n\t-X 'A'\\''B'"},
      {"history expansion marks in the URL stand in single quotes of their own",
       {"https://example.com/#!/inbox?x=!!"},
       "curl \"https://example.com/#\"'!'\"/inbox?x=\"'!'\"\"'!'\"\""},
      {"double quotes, dollar and backticks inside single quotes stay as they are",
       {"https://example.com/", "POST", {{"X-Q", "\"$x\" `id`"}}, "\\ \"$(id)\""},
       "curl \"https://example.com/\" \\\n\t-X POST \\\n\t-H 'X-Q: \"$x\" `id`' \\\n\t-d '\\ \"$(id)\"'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cr_cURLString(makeRequest(c.request)), c.expected) << c.what;
}

// Runs `command` with bash, `curl` being a shell function that prints each of its arguments followed by a NUL
// byte, and returns those arguments. Proves what a shell makes of the text, independently of our own quoting code.
// An interactive shell reads the script from its input as typed lines, with history expansion on and the previous
// command in its history, as a pasted command meets them; line editing is off, so that the continuation lines' tabs
// are not taken for completion (a terminal's bracketed paste keeps them literal too).
std::vector<std::string> argumentsSeenByShell(const std::string& command, bool interactive = false) {
  // The script first changes into the temporary folder, so any request text that runs "touch
  // canary" creates the very file checked below. If the change fails, the script exits instead of
  // running anywhere else.
  TemporaryFolder dir("cr-curl");
  const std::filesystem::path script =
      dir.write("run.sh", "cd '" + dir.string() + "' || exit 1\ncurl() { printf '%s\\0' \"$@\"; }\n" + command + "\n");
  const std::filesystem::path canary = dir / "canary";
  // The interactive form starts an outer bash only to redirect the script into the inner shell's
  // input. The inner shell's stderr, where an interactive shell writes its prompts, is discarded.
  const ProcessResult run =
      interactive ? runProcess({"/bin/bash", "-c",
                                "exec bash --norc --noprofile --noediting -i < '" + script.string() + "' 2>/dev/null"})
                  : runProcess({"/bin/bash", "--norc", "--noprofile", script});
  if (!interactive) { // an interactive shell ends with the status of its last line
    EXPECT_EQ(run.exitStatus, 0) << command << "\n" << run.errors;
  }
  std::vector<std::string> arguments;
  std::string current;
  // Every printed argument ends in a NUL byte, so splitting on NUL rebuilds the argument list
  // exactly. Empty arguments and arguments with newlines survive this.
  for (char c : run.output) {
    if (c == '\0')
      arguments.push_back(std::exchange(current, {}));
    else
      current += c;
  }
  EXPECT_FALSE(std::filesystem::exists(canary)) << "the pasted command ran request text: " << command;
  return arguments;
}

// Each expected list is the request texts in command order: the URL, then "-X" method or "--head",
// then "-H" "name: value" per header, then "-d" body. Any quoting mistake either changes an
// argument or runs a touch.
TEST(CURLStringTest, ShellReceivesTheRequestTextsUnchangedAndRunsNone) {
  struct Case {
    const char* what;
    RequestSpec request;
    std::vector<std::string> arguments;
  };
  // One string combines a single-quote breakout, command substitution, backticks, a double quote,
  // a backslash before a newline and a history mark, so every quoting rule is exercised at once.
  const std::string hostile = "'; touch canary; echo '$(touch canary)`touch canary`\"\\\n!x";
  const std::vector<Case> cases = {
      {"plain POST",
       {"https://example.com/a", "POST", {{"Accept", "application/json"}}, "{\"a\": 1}"},
       {"https://example.com/a", "-X", "POST", "-H", "Accept: application/json", "-d", "{\"a\": 1}"}},
      {"HEAD", {"https://example.com/a", "HEAD"}, {"https://example.com/a", "--head"}},
      {"command substitution in the URL",
       {"https://example.com/$(touch$IFS'canary')?v=$HOME"},
       {"https://example.com/$(touch$IFS'canary')?v=$HOME"}},
      {"hostile header value and body",
       {"https://example.com/", "PUT", {{"X-Evil", hostile}}, hostile},
       {"https://example.com/", "-X", "PUT", "-H", "X-Evil: " + hostile, "-d", hostile}},
      {"hostile header name",
       {"https://example.com/", "GET", {{"X'$(touch canary)'", "v"}}},
       {"https://example.com/", "-H", "X'$(touch canary)': v"}},
      {"hostile method",
       {"https://example.com/", "GET';touch canary;'$(touch canary)"},
       {"https://example.com/", "-X", "GET';touch canary;'$(touch canary)"}},
      {"history expansion in the URL",
       {"https://example.com/#!/inbox?a=!!&b=!$&c=!-1&d=x!"},
       {"https://example.com/#!/inbox?a=!!&b=!$&c=!-1&d=x!"}},
      {"URL ending in a mark after a dollar", {"https://example.com/$!"}, {"https://example.com/$!"}},
      {"history expansion in a method, header and body",
       {"https://example.com/!", "P!!", {{"X-!!", "!cd !$ \"!!\" ^cd^ls"}}, "!!\n!cd\n$!"},
       {"https://example.com/!", "-X", "P!!", "-H", "X-!!: !cd !$ \"!!\" ^cd^ls", "-d", "!!\n!cd\n$!"}},
  };
  for (const Case& c : cases) {
    // The same text is checked in both shells, because history expansion happens only in the
    // interactive one.
    const std::string command = cr_cURLString(makeRequest(c.request));
    EXPECT_EQ(argumentsSeenByShell(command), c.arguments) << c.what << "\n" << command;
    EXPECT_EQ(argumentsSeenByShell(command, true), c.arguments) << "interactive: " << c.what << "\n" << command;
  }
}

} // namespace
