/*
 * Checks the generic range helpers. cr_uniqued keeps the first element of each key in input order,
 * reads single-pass ranges, and passes on exceptions from the key function. Other cases cover
 * counting and conversion to vectors, sets and maps. A repeated key in a map conversion ends the
 * process with a message naming that key.
 */
#include "CRKit/collections/Sequence+Functional.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <ranges>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
// Every input given to this lambda is non-empty, as front requires.
auto firstLetter = [](const std::string& s) { return s.front(); };

TEST(SequenceFunctional, UniquedKeepsTheFirstElementOfEveryKeyInOrder) {
  EXPECT_EQ(cr_uniqued(Texts{"apple", "avocado", "banana"}, firstLetter), (Texts{"apple", "banana"}));
  // b2 and a2 repeat earlier keys and are dropped; the result keeps the order b1, a1, c.
  EXPECT_EQ(cr_uniqued(Texts{"b1", "a1", "b2", "a2", "c"}, firstLetter), (Texts{"b1", "a1", "c"}));
  EXPECT_TRUE(cr_uniqued(Texts{}, firstLetter).empty());
  std::list<int> numbers{3, 1, 4, 1, 5, 9, 2, 6};
  // Keys n % 3 run 0, 1, 1, 1, 2, 0, 2, 0, so 3, 1 and 5 survive, and a list input still yields a
  // vector.
  EXPECT_EQ(cr_uniqued(numbers, [](int n) { return n % 3; }), (std::vector<int>{3, 1, 5}));
}

TEST(SequenceFunctional, UniquedWalksASinglePassRangeOnce) {
  std::istringstream input("pear plum apple peach");
  // An istream view can be read only once; pear and plum share p, so pear and apple remain.
  auto words = std::views::istream<std::string>(input);
  EXPECT_EQ(cr_uniqued(words, firstLetter), (Texts{"pear", "apple"}));
}

TEST(SequenceFunctional, UniquedPassesOnAnErrorOfTheKeyFunction) {
  int calls = 0;
  auto failing = [&](const std::string& s) {
    ++calls;
    if (s == "bad")
      throw std::invalid_argument("no key");
    return s.size();
  };
  EXPECT_THROW(cr_uniqued(Texts{"a", "bad", "c"}, failing), std::invalid_argument);
  // Two calls show the helper stops at the throwing element and never reaches c.
  EXPECT_EQ(calls, 2);
}

TEST(SequenceFunctional, CountsAndConversions) {
  EXPECT_EQ(cr_count(std::vector<int>{}, [](int) { return true; }), 0u);
  EXPECT_EQ(cr_count(std::set<int>{1, 2, 3, 4}, [](int n) { return n % 2 == 0; }), 2u);
  EXPECT_EQ(cr_asArray(std::views::iota(1, 4)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cr_asSet(std::vector<int>{2, 1, 2}), (std::unordered_set<int>{1, 2}));
}

TEST(SequenceFunctional, DictionariesFromPairsElementsAndKeys) {
  std::map<std::string, int> ordered{{"a", 1}, {"b", 2}};
  // Comparing unordered maps ignores order, so the map's sorted order does not matter.
  EXPECT_EQ(cr_asDictionary(ordered), (std::unordered_map<std::string, int>{{"a", 1}, {"b", 2}}));
  // cr_asDictionaryValues keys each element by the function's result, while cr_asDictionaryKeys
  // uses elements as keys and the function's results as values.
  EXPECT_EQ(cr_asDictionaryValues(Texts{"ab", "cd"}, firstLetter),
            (std::unordered_map<char, std::string>{{'a', "ab"}, {'c', "cd"}}));
  EXPECT_EQ(cr_asDictionaryKeys(Texts{"ab", "cde"}, [](const std::string& s) { return s.size(); }),
            (std::unordered_map<std::string, std::size_t>{{"ab", 2}, {"cde", 3}}));
}

using SequenceFunctionalDeathTest = ::testing::Test;

TEST_F(SequenceFunctionalDeathTest, ARepeatedKeyStopsTheProcess) {
  // The threadsafe style re-runs the test binary for each death check rather than forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ab and ac both have key 'a', which the message quotes.
  EXPECT_DEATH(cr_asDictionaryValues(Texts{"ab", "ac"}, firstLetter), "Duplicate values for key: 'a'");
  EXPECT_DEATH(cr_asDictionaryKeys(Texts{"x", "x"}, [](const std::string&) { return 0; }),
               "Duplicate values for key: 'x'");
  EXPECT_DEATH(cr_asDictionary(std::vector<std::pair<int, int>>{{1, 2}, {1, 3}}), "Duplicate values for key: '1'");
}

} // namespace
