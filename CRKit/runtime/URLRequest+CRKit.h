// URLRequest+CRKit: an HTTP request described as the text of an equivalent curl command line, for logs and bug
// reports, to be pasted into a shell.
//
//   URLRequest request(NSURL::URLWithString("https://api.example.com/looks"));
//   request.setHTTPMethod("POST");
//   request.setValueForHTTPHeaderField("application/json", "Accept");
//   cr_cURLString(request);
//   // three lines, each but the last ending in " \":
//   //   curl "https://api.example.com/looks"
//   //   <tab>-X POST
//   //   <tab>-H 'Accept: application/json'
//
// The first line holds the URL in double quotes (and " --head" for a HEAD request); each further option stands on a
// continuation line of its own (" \", line feed, tab): "-X" with the method unless it is GET or HEAD, "-H" for
// every header field in the request's order except the one named exactly "Cookie", and "-d" with the body when it
// is UTF-8 text. A request without a URL gives the empty text.
//
// Pasting the text must never run anything the request carries, nor change it, in an interactive shell too: inside
// the double-quoted URL, `$`, `` ` ``, `\` and `"` are escaped with a backslash, and a `!` (which bash's history
// expansion reads there) stands outside the double quotes in single quotes of its own ("…#"'!'"/inbox"); a single
// quotation mark in a header or the body becomes '\'' (close, escaped mark, reopen); a method other than a plain token
// (letters, digits, "-", "_", ".") is single-quoted the same way. Texts without these characters come out unchanged.
// Never fails; safe from any thread.
#pragma once

#include "platform/foundation/url/URLRequest.h"

#include <string>

std::string cr_cURLString(const URLRequest& request);
