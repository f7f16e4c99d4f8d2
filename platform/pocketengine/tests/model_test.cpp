// The model files' parsers: what they take and what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PocketModel.h"

namespace {

// The same Param serves both accepted texts, so the second parse also shows what happens to values
// left over from the first.
TEST(ModelParam, AcceptedAndRefused) {
    pocket::Param param;
    ASSERT_TRUE(pocket::ParseParam(
        "# settings\nlanguages=chi_sim+eng\ntessdata=/usr/share/t/\n\npsm=6\nmargin=0\n", &param));
    EXPECT_EQ(param.languages, "chi_sim+eng");
    EXPECT_EQ(param.tessdata, "/usr/share/t/");
    EXPECT_EQ(param.psm, 6);
    EXPECT_EQ(param.margin, 0);
    // This text names neither psm nor margin, so 7 and 10 must come from the parser: the 6 and 0
    // of the first parse may not survive. The lines end in CR LF, and the CR must not become part
    // of a value.
    ASSERT_TRUE(pocket::ParseParam("languages=eng\r\ntessdata=/t/\r\n", &param));
    EXPECT_EQ(param.psm, 7) << "single-line mode by default";
    EXPECT_EQ(param.margin, 10);
    // Each entry breaks a rule: a required key missing, a relative folder, no closing slash, a
    // ".." step, a repeated or unknown key, an empty language between plus signs, a number out of
    // range. The entry with a NUL byte passes its length, because a string built from the bare
    // literal would end at that byte.
    const std::vector<std::string> refused = {
        "",
        "languages=eng\n",
        "tessdata=/t/\n",
        "languages=eng\ntessdata=t/\n",
        "languages=eng\ntessdata=/t\n",
        "languages=eng\ntessdata=/a/../b/\n",
        "languages=eng\ntessdata=/t/\nlanguages=chi_sim\n",
        "languages=Eng\ntessdata=/t/\n",
        "languages=eng++chi\ntessdata=/t/\n",
        "languages=+eng\ntessdata=/t/\n",
        "languages=eng/../x\ntessdata=/t/\n",
        "languages=" + std::string(65, 'e') + "\ntessdata=/t/\n",
        "languages=eng\ntessdata=/t/\npsm=14\n",
        "languages=eng\ntessdata=/t/\npsm=-1\n",
        "languages=eng\ntessdata=/t/\npsm=\n",
        "languages=eng\ntessdata=/t/\nmargin=65\n",
        "languages=eng\ntessdata=/t/\nmargin=9999999999\n",
        "languages=eng\ntessdata=/t/\nunknown=1\n",
        "languages=eng\ntessdata=/t/\nno equals sign\n",
        std::string("languages=eng\0\ntessdata=/t/\n", 27),
        "languages=eng\ntessdata=/t/\n# " + std::string(20000, 'x') + "\n",
    };
    for (const std::string& text : refused) {
        pocket::Param out;
        // Cut to 80 characters, so that the entry with 20000 filler characters does not flood the
        // failure message.
        EXPECT_FALSE(pocket::ParseParam(text, &out)) << text.substr(0, 80);
    }
}

TEST(ModelBin, VersionMark) {
    EXPECT_TRUE(pocket::ParseBin("POCKETENGINE-MODEL 1\n"));
    // The closing newline may be missing, but a second one is refused below, as is any further
    // text.
    EXPECT_TRUE(pocket::ParseBin("POCKETENGINE-MODEL 1"));
    for (const char* text : {"", "POCKETENGINE-MODEL 2\n", "POCKETENGINE-MODEL 1\n\n",
                             "pocketengine-model 1\n", "POCKETENGINE-MODEL 1\nmore\n"}) {
        EXPECT_FALSE(pocket::ParseBin(text)) << text;
    }
}

TEST(ModelWords, OneWordALine) {
    std::vector<std::string> words;
    ASSERT_TRUE(pocket::ParseWords("OrlixScan\n扫描仪\n\nLumetra\r\n", &words));
    EXPECT_EQ(words, (std::vector<std::string>{"OrlixScan", "扫描仪", "Lumetra"}));
    // The vector still holds three words here, so an empty result proves that the parser clears
    // its output.
    ASSERT_TRUE(pocket::ParseWords("", &words));
    EXPECT_TRUE(words.empty());
    std::string many;
    // Each line is acceptable by itself; only the amount can be the reason for refusal.
    for (int i = 0; i < 100001; ++i) many += "w\n";
    // The byte strings are malformed UTF-8: a lead byte without its continuation, and an encoded
    // surrogate.
    for (const std::string& text :
         {std::string("two words\n"), std::string("tab\tword\n"), std::string("\xC3\n"),
          std::string("\xED\xA0\x80\n"), std::string(65, 'w') + "\n", many}) {
        EXPECT_FALSE(pocket::ParseWords(text, &words)) << text.substr(0, 40);
    }
}

TEST(ModelAnswers, RectanglesAndTexts) {
    std::vector<pocket::Answer> answers;
    ASSERT_TRUE(
        pocket::ParseAnswers("# scripted\n0,0,100,50\tleft half\n-10,5,20,30\t𠀀中\n1,1,2,2\t\n", &answers));
    // The comment line yields no answer, while a rectangle with nothing after its tab still counts
    // as one with an empty text.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1].left, -10);
    EXPECT_EQ(answers[1].text, "𠀀中");
    EXPECT_EQ(answers[2].text, "");
    // The refusals cover a missing tab, three or five numbers in place of four, an empty
    // rectangle, a letter, an oversized number and a byte that UTF-8 never uses.
    for (const char* text :
         {"0,0,100,50 no tab\n", "0,0,100\tthree\n", "0,0,100,50,7\tfive\n", "0,0,0,50\tempty\n",
          "a,0,100,50\tletter\n", "0,0,9999999,50\tlarge\n", "0,0,100,50\t\xFF\n"}) {
        EXPECT_FALSE(pocket::ParseAnswers(text, &answers)) << text;
    }
}

TEST(ModelFiles, ReadWithALimit) {
    std::string text;
    EXPECT_FALSE(pocket::ReadModelFile("/nonexistent/nc.param", 100, &text));
    EXPECT_FALSE(pocket::ReadModelFile(nullptr, 100, &text));
    EXPECT_TRUE(pocket::ReadModelFile(ORLIX_OCR_STAGE "nc.bin", 100, &text));
    EXPECT_EQ(text, "POCKETENGINE-MODEL 1\n");
    // The file holds 21 bytes, newline included, so a limit of 20 is one too few: the read must
    // fail and not return a shortened text.
    EXPECT_FALSE(pocket::ReadModelFile(ORLIX_OCR_STAGE "nc.bin", 20, &text));
    EXPECT_FALSE(pocket::ReadModelFile("/proc/self", 100, &text)) << "a folder";
}

}  // namespace
