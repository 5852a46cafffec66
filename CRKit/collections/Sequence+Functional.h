// Functional operations on typed sequences: any standard range (vector, set, map entries, views, generators) walked
// once in its own order, producing standard containers.
//
//   std::vector<std::string> fruits{"apple", "avocado", "banana"};
//   auto firstOfEachLetter = cr_uniqued(fruits, [](const std::string& s) { return s.front(); });  // apple, banana
//   auto byLetter = cr_asDictionaryValues(fruits, [](const std::string& s) { return s.front(); });
//   std::size_t longOnes = cr_count(fruits, [](const std::string& s) { return s.size() > 5; });
//
// Contract:
// - Each operation walks the range once, on the calling thread, calling the function once per element in order.
// - Element and key types must be hashable by std::hash where a set or dictionary is built.
// - An exception raised by the function passes to the caller; the walk stops and nothing is returned.
// - The dictionary operations require unique keys (for `cr_asDictionaryKeys`, unique elements). A repeated key is a
//   programming error of the caller: it prints "Fatal error: Duplicate values for key: ..." to standard error and
//   stops the process through preconditionFailure (a trap, not abort()).
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <ranges>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace detail {
[[noreturn]] void crDuplicateKeyFailure(const std::string& key);

template <class Key> std::string crDescribeKey(const Key& key) {
  if constexpr (requires(std::ostream & out) { out << key; }) {
    std::ostringstream out;
    out << key;
    return out.str();
  } else {
    return "(not printable)";
  }
}

template <class Map, class Key, class Value> void crInsertUnique(Map& map, Key&& key, Value&& value) {
  auto [slot, inserted] = map.try_emplace(std::forward<Key>(key), std::forward<Value>(value));
  if (!inserted)
    crDuplicateKeyFailure(crDescribeKey(slot->first));
}

template <class R> void crReserveIfSized(R& range, auto& container) {
  // Only a range that knows its size without being walked is asked for it: a single-pass range would be consumed.
  if constexpr (std::ranges::sized_range<R>)
    container.reserve(static_cast<std::size_t>(std::ranges::size(range)));
}

template <class V> using CRPairKey = std::remove_cvref_t<std::tuple_element_t<0, std::remove_cvref_t<V>>>;
template <class V> using CRPairValue = std::remove_cvref_t<std::tuple_element_t<1, std::remove_cvref_t<V>>>;
} // namespace detail

// The elements in order.
template <std::ranges::input_range R> auto cr_asArray(R&& range) {
  std::vector<std::ranges::range_value_t<R>> result;
  detail::crReserveIfSized(range, result);
  for (auto&& element : range)
    result.push_back(std::forward<decltype(element)>(element));
  return result;
}

// The distinct elements.
template <std::ranges::input_range R> auto cr_asSet(R&& range) {
  std::unordered_set<std::ranges::range_value_t<R>> result;
  detail::crReserveIfSized(range, result);
  for (auto&& element : range)
    result.insert(std::forward<decltype(element)>(element));
  return result;
}

// The number of elements for which the predicate holds.
template <std::ranges::input_range R, class Predicate>
requires std::predicate<Predicate&, std::ranges::range_reference_t<R>> std::size_t cr_count(R&& range,
                                                                                            Predicate&& predicate) {
  std::size_t count = 0;
  for (auto&& element : range)
    if (std::invoke(predicate, element))
      ++count;
  return count;
}

// The elements in order, keeping only the first element of every key.
template <std::ranges::input_range R, class KeyFunction>
requires std::invocable < KeyFunction&, const std::ranges::range_value_t<R>
& > auto cr_uniqued(R&& range, KeyFunction&& keyOf) {
  using Element = std::ranges::range_value_t<R>;
  using Key = std::remove_cvref_t<std::invoke_result_t<KeyFunction&, const Element&>>;
  std::vector<Element> result;
  std::unordered_set<Key> seen;
  detail::crReserveIfSized(range, result);
  detail::crReserveIfSized(range, seen);
  for (auto&& element : range) {
    const Element& value = element;
    if (seen.insert(std::invoke(keyOf, value)).second)
      result.push_back(std::forward<decltype(element)>(element));
  }
  return result;
}

// A dictionary of the key-value pairs (std::pair or any two-element tuple).
template <std::ranges::input_range R> auto cr_asDictionary(R&& range) {
  using Element = std::ranges::range_value_t<R>;
  std::unordered_map<detail::CRPairKey<Element>, detail::CRPairValue<Element>> result;
  detail::crReserveIfSized(range, result);
  for (auto&& element : range)
    detail::crInsertUnique(result, std::get<0>(element), std::get<1>(element));
  return result;
}

// Every element to the value the function gives for it.
template <std::ranges::input_range R, class ValueFunction>
requires std::invocable < ValueFunction&, const std::ranges::range_value_t<R>
& > auto cr_asDictionaryKeys(R&& range, ValueFunction&& valueOf) {
  using Element = std::ranges::range_value_t<R>;
  using Value = std::remove_cvref_t<std::invoke_result_t<ValueFunction&, const Element&>>;
  std::unordered_map<Element, Value> result;
  detail::crReserveIfSized(range, result);
  for (auto&& element : range) {
    const Element& key = element;
    detail::crInsertUnique(result, key, std::invoke(valueOf, key));
  }
  return result;
}

// The key the function gives for every element, to that element.
template <std::ranges::input_range R, class KeyFunction>
requires std::invocable < KeyFunction&, const std::ranges::range_value_t<R>
& > auto cr_asDictionaryValues(R&& range, KeyFunction&& keyOf) {
  using Element = std::ranges::range_value_t<R>;
  using Key = std::remove_cvref_t<std::invoke_result_t<KeyFunction&, const Element&>>;
  std::unordered_map<Key, Element> result;
  detail::crReserveIfSized(range, result);
  for (auto&& element : range) {
    const Element& value = element;
    detail::crInsertUnique(result, std::invoke(keyOf, value), value);
  }
  return result;
}
