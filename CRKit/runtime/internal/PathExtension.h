// Splitting a file name into the name without its last extension and that extension, as the platform's path
// operations on texts do: the extension is what follows the last "." of the last path component, unless that dot
// opens the component (".profile") or ends it ("notes."). Trailing slashes are not part of the last component.
#pragma once

#include <string_view>
#include <utility>

namespace detail {

inline std::pair<std::string_view, std::string_view> splitPathExtension(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = trimmed.rfind('.');
  if (dot == std::string_view::npos || dot <= componentStart || dot + 1 == trimmed.size())
    return {trimmed, {}};
  return {trimmed.substr(0, dot), trimmed.substr(dot + 1)};
}

} // namespace detail
