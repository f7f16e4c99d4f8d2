/*
 * Runs std::regex searches for the tests and hands back plain strings and numbers, so callers need
 * no regex types. Each call compiles its pattern anew, and a malformed one throws
 * std::regex_error.
 */
#include "TestRegex.h"

#include <regex>

namespace orlix_test {

namespace {

std::vector<std::string> Groups(const std::smatch& m) {
    std::vector<std::string> out;
    // A group that took no part in the match becomes an empty string, so indexes still equal group
    // numbers.
    for (const auto& group : m) out.push_back(group.str());
    return out;
}

}  // namespace

bool RegexSearch(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

bool RegexMatch(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

std::vector<std::string> RegexGroups(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return {};
    return Groups(m);
}

std::vector<std::vector<std::string>> RegexAllGroups(const std::string& text, const std::string& pattern,
                                                     size_t from) {
    std::vector<std::vector<std::string>> out;
    // An offset equal to the size is let through, since a pattern that matches empty text can
    // still match there.
    if (from > text.size()) return out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin() + long(from), text.end(), re);
         it != std::sregex_iterator(); ++it)
        out.push_back(Groups(*it));
    return out;
}

std::vector<double> RegexNumbers(const std::string& text, size_t from, size_t count) {
    std::vector<double> out;
    if (from > text.size()) return out;
    // A minus sign directly before a digit counts as a sign: "3-5" gives 3 and -5, and ".5" gives
    // 5.
    const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (auto it = std::sregex_iterator(text.begin() + long(from), text.end(), number);
         it != std::sregex_iterator() && out.size() < count; ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

}  // namespace orlix_test
