// Text conversion against Python's utf-16-le codec, and the conversion's defined edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "StringFormat.h"
#include "TempDir.h"

using ds::StringFormat;

namespace {

// Writes two lowercase digits per byte, high half first, so "é" (C3 A9) gives "c3a9". Reading each
// char as unsigned keeps bytes from 0x80 up from becoming negative indexes into the digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Python's UTF-16LE units of each text, given as hex lines; empty when Python fails.
std::vector<std::vector<uint16_t>> PythonUnits(const std::vector<std::string>& texts) {
    TempDir dir;
    const std::string in = dir.file("in.txt"), out = dir.file("out.txt");
    FILE* file = std::fopen(in.c_str(), "w");
    for (const std::string& text : texts) std::fprintf(file, "%s\n", Hex(text).c_str());
    std::fclose(file);
    // The shell sees the script and both paths in single quotes, which is why the Python source
    // uses only double quotes.
    const std::string command =
        std::string(PYTHON3) +
        " -c 'import sys\nfor line in open(sys.argv[1]):\n"
        "    print(bytes.fromhex(line.strip()).decode(\"utf-8\").encode(\"utf-16-le\").hex())' '" +
        in + "' > '" + out + "'";
    std::vector<std::vector<uint16_t>> result;
    // An empty result makes the caller's size check fail before it indexes into the list.
    if (std::system(command.c_str()) != 0) return result;
    const std::string text = ReadFile(out);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        std::vector<uint16_t> units;
        // Four digits make one unit, low byte first: "2d4e" gives lo 0x2D and hi 0x4E, hence
        // 0x4E2D.
        for (size_t i = 0; i + 4 <= line.size(); i += 4) {
            const unsigned lo = std::stoul(line.substr(i, 2), nullptr, 16),
                           hi = std::stoul(line.substr(i + 2, 2), nullptr, 16);
            units.push_back(static_cast<uint16_t>(lo | (hi << 8)));
        }
        result.push_back(units);
        start = end + 1;
    }
    return result;
}

std::string Utf8(uint32_t c) {
    std::string out;
    size_t n = 0;
    char bytes[4];
    StringFormat::encodeUtf8(c, bytes, n);
    // The length comes from n, so the result does not rely on a terminating zero in bytes.
    out.assign(bytes, n);
    return out;
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts = {"ab", "é", "中文字符", "𝄞", "a😀b", "Latin, 中文 and 𠀀 together", "x"};
    // The fixed seed repeats the same generator sequence on every run, so a failing text can be
    // reproduced.
    std::mt19937 random(7);
    // The ranges leave out D800 to DFFF, which Python's UTF-8 decoder rejects, and zero, which
    // would end the C string early. A range is picked before a character, so characters beyond
    // U+FFFF get one pick in six instead of crowding out the short encodings.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0x20, 0x7E},        {0xA0, 0x7FF},
                                                               {0x800, 0xD7FF},     {0xE000, 0xFFFF},
                                                               {0x10000, 0x10FFFF}, {0x4E00, 0x9FFF}};
    for (int i = 0; i < 60; ++i) {
        std::string text;
        const int n = std::uniform_int_distribution<int>(1, 40)(random);
        for (int k = 0; k < n; ++k) {
            const auto& range = ranges[std::uniform_int_distribution<size_t>(0, ranges.size() - 1)(random)];
            text += Utf8(std::uniform_int_distribution<uint32_t>(range.first, range.second)(random));
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(TextConversion, EqualsPythonUtf16AndBack) {
    const std::vector<std::string> texts = Texts();
    const auto python = PythonUnits(texts);
    ASSERT_EQ(python.size(), texts.size()) << "python3 failed";
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(Hex(texts[i]));
        // One element per source byte plus the terminator is what utf8towchar asks for. "a😀b" has
        // 6 bytes and only 4 units, yet needs 7. The '#' filling shows that the zero found below
        // was written by the conversion.
        std::vector<wchar_t> wide(texts[i].size() + 1, L'#');
        ASSERT_EQ(StringFormat::utf8towchar(wide.data(), texts[i].c_str(), wide.size()), 0u);
        std::vector<uint16_t> units;
        for (wchar_t w : wide) {
            if (!w) break;
            units.push_back(static_cast<uint16_t>(w));
        }
        EXPECT_EQ(units, python[i]);
        // A 16-bit unit needs at most three UTF-8 bytes, so this room cannot cut the text and
        // back[n] must be the terminator.
        std::vector<char> back(4 * wide.size() + 1, '#');
        const size_t n = StringFormat::wchartoutf8(back.data(), wide.data(), back.size());
        EXPECT_EQ(std::string(back.data(), n), texts[i]);
        EXPECT_EQ(back[n], 0);
        EXPECT_EQ(StringFormat::wstrtostr(StringFormat::strtowstr(texts[i])), texts[i]);
    }
}

// The required capacity is the source's byte count plus one, however few units come out. "ab"
// needs 3: with 2 the call returns that 3 and leaves the first element untouched.
TEST(TextConversion, CapacityCountsSourceBytes) {
    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(StringFormat::utf8towchar(wide, "ab", 3), 0u);
    EXPECT_EQ(wide[0], L'a');
    EXPECT_EQ(wide[2], 0);
    EXPECT_EQ(wide[3], L'#') << "only the capacity is written";
    wchar_t small[2] = {L'#', L'#'};
    EXPECT_EQ(StringFormat::utf8towchar(small, "ab", 2), 3u);
    EXPECT_EQ(small[0], L'#');
    wchar_t accent[3] = {L'#', L'#', L'#'};
    EXPECT_EQ(StringFormat::utf8towchar(accent, "\xC3\xA9", 3), 0u);
    EXPECT_EQ(accent[0], 0xE9);
    EXPECT_EQ(accent[1], 0);
    // Two source bytes yield one unit, and the element after the terminator is zeroed as well.
    EXPECT_EQ(accent[2], 0);
    // A four-byte character: two units, and the same four bytes back.
    wchar_t pair[5];
    ASSERT_EQ(StringFormat::utf8towchar(pair, "\xF0\x9D\x84\x9E", 5), 0u);
    // U+1D11E less 0x10000 is 0xD11E. Its upper ten bits, 0x34, give D834 and its lower ten,
    // 0x11E, give DD1E.
    EXPECT_EQ(pair[0], 0xD834);
    EXPECT_EQ(pair[1], 0xDD1E);
    char bytes[8];
    ASSERT_EQ(StringFormat::wchartoutf8(bytes, pair, sizeof bytes), 4u);
    EXPECT_EQ(std::string(bytes), "\xF0\x9D\x84\x9E");
}

TEST(TextConversion, InvalidInputBecomesQuestionMarks) {
    struct Case {
        const char* utf8;
        std::vector<uint16_t> units;
    };
    // Malformed input still returns 0. A sequence cut at the end gives one mark however many bytes
    // it has, as with E4 B8, while FF FE gives one mark for each byte. Reading resumes after the
    // bad part, so the 'z' and the '(' survive.
    const std::vector<Case> cases = {
        {"\xF8", {0x3F}},       {"a\xF8z", {'a', 0x3F, 'z'}}, {"\xC3", {0x3F}},  // cut at the end
        {"\xC3(", {0x3F, '('}},  // a continuation without its top bit
        {"\xE4\xB8", {0x3F}},   {"\xFF\xFE", {0x3F, 0x3F}},
    };
    for (const Case& c : cases) {
        wchar_t wide[16];
        ASSERT_EQ(StringFormat::utf8towchar(wide, c.utf8, 16), 0u);
        std::vector<uint16_t> units;
        for (int i = 0; wide[i]; ++i) units.push_back(static_cast<uint16_t>(wide[i]));
        EXPECT_EQ(units, c.units) << Hex(c.utf8);
    }
    // A lone surrogate reads as "?" on the way back.
    const wchar_t lone[] = {L'a', 0xD800, 0};
    char bytes[8];
    ASSERT_EQ(StringFormat::wchartoutf8(bytes, lone, sizeof bytes), 2u);
    EXPECT_EQ(std::string(bytes), "a?");
    // Units are read back as 16 bits.
    const wchar_t wide_value[] = {static_cast<wchar_t>(0x10041), 0};
    // 0x10041 keeps only its low 16 bits, 0x41, which is 'A'.
    ASSERT_EQ(StringFormat::wchartoutf8(bytes, wide_value, sizeof bytes), 1u);
    EXPECT_EQ(bytes[0], 'A');
}

TEST(TextConversion, OutputStopsBeforeTheFirstCharacterThatDoesNotFit) {
    // 5000 bytes: 2 one-byte characters, then three-byte ones; a 4095-byte room takes whole characters.
    std::wstring text = L"ab";
    while (text.size() < 2 + 1666) text.push_back(static_cast<wchar_t>(0x4E2D));
    std::vector<char> bytes(4096, '#');
    const size_t n = StringFormat::wchartoutf8(bytes.data(), text.c_str(), 4095);
    // After "ab", 4093 bytes remain and hold 1364 whole three-byte characters, 4094 bytes in all.
    // The last free byte is neither filled with part of a character nor used for a zero.
    EXPECT_EQ(n, 2u + 3 * 1364);
    EXPECT_EQ(bytes[n], '#') << "no terminating zero when the text was cut";
    const std::string cut(bytes.data(), n);
    EXPECT_EQ(cut.substr(0, 2), "ab");
    EXPECT_EQ(cut.substr(n - 3), "\xE4\xB8\xAD");
    // Exactly full: no room for the zero, nothing written past the capacity.
    std::vector<char> exact(4, '#');
    EXPECT_EQ(StringFormat::wchartoutf8(exact.data(), L"abc", 3), 3u);
    EXPECT_EQ(exact[3], '#');
    // The buffer still holds "abc" from the call before, so a zero at index 2 proves that the
    // terminator was written this time.
    EXPECT_EQ(StringFormat::wchartoutf8(exact.data(), L"ab", 3), 2u);
    EXPECT_EQ(exact[2], 0);
}

TEST(TextConversion, NumberHelpers) {
    char bytes[16];
    EXPECT_EQ(StringFormat::_itostr(-407, bytes, sizeof bytes, 10), 4);
    EXPECT_STREQ(bytes, "-407");
    // Base 16 is refused with a length of 0 here, while wcstol below accepts it. The length for
    // -407 counts the sign.
    EXPECT_EQ(StringFormat::_itostr(12, bytes, sizeof bytes, 16), 0);
    wchar_t wide[16];
    EXPECT_EQ(StringFormat::_itowstr(2026, wide, 16, 10), 4);
    EXPECT_EQ(std::wstring(wide), L"2026");
    EXPECT_EQ(StringFormat::wstrtoi(L"-33"), -33);
    EXPECT_DOUBLE_EQ(StringFormat::wstrtof(L"2.5"), 2.5);
    EXPECT_EQ(StringFormat::wcstol(L"ff", 16), 255);
}

}  // namespace
