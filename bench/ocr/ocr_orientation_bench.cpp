// Orientation of synthetic pages turned by 0, 90, 180 and 270 degrees (ImageMagick): the engine's layout
// with auto-rotate (score of the quarter turn, then the built-in classifier) beside `tesseract --psm 0`;
// and the classifier's microseconds per character.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Dictionary.h"
#include "MainProcess.h"
#include "OcrTestPages.h"
#include "ReadingSupport.h"
#include "RotateImage.h"
#include "TempDir.h"

namespace {

// Also the number of tries per turn, used below as the denominator of the per-turn counts.
constexpr int kPages = 40;

// tesseract's "Rotate:" (degrees clockwise that right the page) as a rotation option; -1 without one.
int TesseractOption(const std::string& osd) {
    // Skips the 8 characters of the search text and reads the digits after it: 270 gives option 3.
    // A number other than 90, 180 or 270 counts as upright.
    const size_t at = osd.find("Rotate: ");
    if (at == std::string::npos) return -1;
    const int degrees = std::stoi(osd.substr(at + 8));
    return degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
}

}  // namespace

// --classifier: only the classifier's time.
int main(int argc, char** argv) {
    TempDir dir;
    MainProcess engine;
    // One engine serves all pages, so this setting holds for each layout run below.
    engine._auto_rotate = true;
    if (!engine._gray_engine.Tesseract_Init(0, ds::BuiltInDictionary(), ds::BuiltInDictionarySize()))
        return 1;
    // With the switch the page loop runs zero times, and the orientation report, which divides by
    // total, is left out.
    const bool classifier_only = argc > 1 && std::string(argv[1]) == "--classifier";
    const int turns[] = {0, 90, 180, 270};
    // The option that rights each turn in the array above: a page turned 90 degrees clockwise
    // needs another 270, which is option 3, and one turned 270 needs 90, option 1.
    const int rights[] = {0, 3, 2, 1};
    int ours_right = 0, theirs_right = 0, theirs_none = 0, total = 0;
    int ours_by_turn[4] = {}, theirs_by_turn[4] = {};
    double our_seconds = 0, their_seconds = 0;
    const std::string pnm = dir.file("page.pgm"), turned = dir.file("turned.pgm"), osd = dir.file("osd.txt");
    for (int i = 0; i < (classifier_only ? 0 : kPages); ++i) {
        const bool chinese = i % 2 == 1;
        // The script alternates with i, so i / 2 steps the size once per pair: even pages run
        // through 10 to 14 pt, odd ones through 12 to 16 pt, and both start over after ten pages.
        const int points = chinese ? 12 + (i / 2) % 5 : 10 + (i / 2) % 5;
        const std::string keywords =
            "dpi=300 offset=0x0 margin=0.3 size=4x3 doc=4x3 mode=gray8 lines=" + std::to_string(5 + i % 4) +
            " font=" +
            (chinese ? "WenQuanYiZenHei:" + std::to_string(points) + " text=chinese"
                     : "DejaVuSans:" + std::to_string(points) + " text=latin") +
            " seed=" + std::to_string(700 + i);
        // Rendered once and then turned four ways, so results differ by turn and not by text.
        reading::RenderPage(keywords, pnm, nullptr);
        for (int t = 0; t < 4; ++t) {
            if (!RunTool("convert '" + pnm + "' -rotate " + std::to_string(turns[t]) + " -depth 8 '" +
                         turned + "'"))
                continue;
            PnmImage page;
            if (!ReadPnm(turned, &page) || page.kind != '5') continue;
            // Counts only pages that were turned and read, so it can fall below 40 * 4 = 160. The
            // overall percentages and the seconds per page use this number.
            ++total;
            auto start = std::chrono::steady_clock::now();
            engine.set_image(page.data.data(), static_cast<int>(page.width), static_cast<int>(page.height), 8,
                             static_cast<int>(page.width), 1);
            // Clears the answer left by the preceding page. If the layout sets none, -1 matches no
            // entry of rights and the page counts as wrong.
            engine._image_direction = -1;
            engine.run_layout();
            our_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (engine._image_direction == rights[t]) {
                ++ours_right;
                ++ours_by_turn[t];
            }
            start = std::chrono::steady_clock::now();
            // The shell empties the output file before each run, so a failed run cannot pass on
            // the previous answer. The time measured includes starting the process and reading the
            // file.
            RunTool("tesseract '" + turned + "' - --psm 0 > '" + osd + "' 2>/dev/null");
            their_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const int theirs = TesseractOption(ReadFile(osd));
            // A page without an answer is counted here and also stays among the wrong ones.
            if (theirs < 0) ++theirs_none;
            if (theirs == rights[t]) {
                ++theirs_right;
                ++theirs_by_turn[t];
            }
        }
    }
    if (!classifier_only) {
        std::printf("orientation over %d pages x 4 turns (%d pages, Latin 10-14 pt and Chinese 12-16 pt):\n",
                    kPages, total);
        std::printf(
            "  engine layout with auto-rotate  %.1f %% right (0/90/180/270: %d %d %d %d of %d), %.2f s a "
            "page\n",
            100.0 * ours_right / total, ours_by_turn[0], ours_by_turn[1], ours_by_turn[2], ours_by_turn[3],
            kPages, our_seconds / total);
        std::printf(
            "  tesseract --psm 0               %.1f %% right (0/90/180/270: %d %d %d %d of %d; %d without an "
            "answer), %.2f s a page\n",
            100.0 * theirs_right / total, theirs_by_turn[0], theirs_by_turn[1], theirs_by_turn[2],
            theirs_by_turn[3], kPages, theirs_none, their_seconds / total);
    }

    // Classifier time on the candidate characters of one page of each script.
    RotateImage detector;
    // Borrowed by pointer: engine is declared earlier in main and so outlives the detector.
    detector._gray_engine = &engine._gray_engine;
    long characters = 0;
    double seconds = 0;
    for (const char* text : {"text=latin font=DejaVuSans:12", "text=chinese font=WenQuanYiZenHei:14"}) {
        reading::RenderPage(
            std::string("dpi=300 offset=0x0 margin=0.3 size=4x3 doc=4x3 mode=gray8 lines=8 seed=9 ") + text,
            pnm, nullptr);
        PnmImage page;
        if (!ReadPnm(pnm, &page)) continue;
        // Supplies the binary image for finding the boxes and the gray one for the classifier, so
        // it must come before both. No layout is run here.
        engine.set_image(page.data.data(), static_cast<int>(page.width), static_cast<int>(page.height), 8,
                         static_cast<int>(page.width), 0);
        std::vector<RECT> boxes;
        detector.CalculateCCN(engine._image_bin, boxes);
        const auto start = std::chrono::steady_clock::now();
        // Finding the boxes is outside the timing. The repeats lengthen the measured span while
        // time and characters grow together, so the average per character keeps its meaning.
        for (int repeat = 0; repeat < 5; ++repeat) {
            for (const RECT& box : boxes) {
                ds::OCR_RESULT result;
                // Adds what etRecoChar returns, not one per box.
                characters += detector.etRecoChar(engine._image_gray, box, result);
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 0.5 s over 20000 characters prints 25.0; with no characters it prints 0.0
    // instead of dividing by zero.
    std::printf("built-in classifier: %.1f microseconds per character (%ld characters)\n",
                characters ? 1e6 * seconds / static_cast<double>(characters) : 0.0, characters);
    return 0;
}
