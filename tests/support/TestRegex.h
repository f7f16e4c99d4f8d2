// Regular expressions for the tests (std::regex, ECMAScript grammar), compiled once in this library:
// std::regex's templates take some 8 s to compile in each file that uses them under the sanitizers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orlix_test {

// True when `pattern` matches a part of `text` (std::regex_search).
bool RegexSearch(const std::string& text, const std::string& pattern);

// True when `pattern` matches the whole of `text` (std::regex_match).
bool RegexMatch(const std::string& text, const std::string& pattern);

// The first match in `text`: the whole match, then each group; empty when there is none.
std::vector<std::string> RegexGroups(const std::string& text, const std::string& pattern);

// Every match in `text` from offset `from` on, each as RegexGroups gives it.
std::vector<std::vector<std::string>> RegexAllGroups(const std::string& text, const std::string& pattern,
                                                     size_t from = 0);

// The first `count` decimal numbers (-?[0-9]+(.[0-9]+)?) in `text` from offset `from` on.
std::vector<double> RegexNumbers(const std::string& text, size_t from, size_t count);

}  // namespace orlix_test
