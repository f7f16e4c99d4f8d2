// Skew of synthetic pages turned by ImageMagick within 5 degrees either way: the word-line estimate
// beside Leptonica's pixFindSkew and ImageMagick's -deskew 40% angle (median and P95 |error|, degrees).
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "MImage.h"
#include "OcrTestPages.h"
#include "ReadingSupport.h"
#include "SkewCalculate.h"
#include "TempDir.h"

namespace {

// Failures are counted apart and do not enter the quantiles, so a method that gives up on hard
// pages can show a low median; read both figures together. With 30 errors the median is index 15
// and P95 index 28, one below the maximum.
void Report(const char* name, std::vector<double> errors, int failed) {
    if (errors.empty()) {
        std::printf("%-28s no angle on any page\n", name);
        return;
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p95 = errors[std::min(errors.size() - 1, static_cast<size_t>(0.95 * errors.size()))];
    std::printf("%-28s median %.3f  P95 %.3f  max %.3f  (%zu pages, %d without an angle)\n", name, median,
                p95, errors.back(), errors.size(), failed);
}

}  // namespace

int main() {
    TempDir dir;
    // A fixed seed repeats the same turns from run to run. The angle is drawn before anything can
    // skip the page, so a skipped page does not shift the later angles.
    std::mt19937 random(130);
    std::uniform_real_distribution<double> turn(-5.0, 5.0);
    std::vector<double> ours, lept, magick;
    int ours_failed = 0, lept_failed = 0, magick_failed = 0;
    for (int i = 0; i < 30; ++i) {
        const double degrees = turn(random);
        const std::string pnm = dir.file("page.pgm"), turned = dir.file("turned.pgm");
        // Narrow pages: the word-line bands of a full-width page merge beyond about 1.5 degrees.
        const std::string keywords =
            "dpi=300 offset=0x0 margin=0.3 size=2.2x5 doc=2.2x5 mode=gray8 lines=14 "
            "font=" +
            std::string(i % 2 ? "WenQuanYiZenHei:12 text=chinese" : "DejaVuSans:11 text=latin") +
            " seed=" + std::to_string(400 + i);
        reading::RenderPage(keywords, pnm, nullptr);
        // White fills the corners the turn opens, which would otherwise add dark edges to the skew
        // estimate. A failed conversion drops the page for all three methods and counts as no
        // one's failure.
        if (!RunTool("convert '" + pnm + "' -background white -rotate " + std::to_string(degrees) +
                     " -depth 8 '" + turned + "'"))
            continue;
        PnmImage page;
        // The turned canvas is larger than the rendered page, so the sizes below come from this
        // file. Only grey PGM passes, because the row copy takes one byte per pixel.
        if (!ReadPnm(turned, &page) || page.kind != '5') continue;
        // ImageMagick turns clockwise: the text falls to the right, a negative angle in our convention.
        const double truth = -degrees;
        MImage gray;
        gray.Init(static_cast<int>(page.width), static_cast<int>(page.height), 8, 300);
        for (long y = 0; y < page.height; ++y)
            std::copy_n(&page.data[static_cast<size_t>(y * page.width)], page.width, gray.m_lpLine[y]);
        MImage bin;
        // Leptonica gets this same binary image below, so those two differ only in the estimate;
        // ImageMagick works from the grey file.
        gray.GrayToBinary(&bin, 6);
        CSkewCalculate skew;
        double angle = 0.0;
        // The estimate is in radians: for a turn of +2 the truth is -2, and -0.034 rad is -1.948
        // degrees, an error of 0.052.
        if (skew.CalculateSkew(bin, angle))
            ours.push_back(std::fabs(angle * 180.0 / M_PI - truth));
        else
            ++ours_failed;

        // A new Pix starts with all bits 0, so only ink bits need setting.
        PIX* pix = pixCreate(static_cast<l_int32>(page.width), static_cast<l_int32>(page.height), 1);
        for (long y = 0; y < page.height; ++y) {
            l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
            for (long x = 0; x < page.width; ++x)
                if (bin.m_lpLine[y][x >> 3] & (0x80u >> (x & 7))) SET_DATA_BIT(line, x);
        }
        // A call can succeed with zero confidence, meaning no usable angle; that counts as a
        // failure, not as an angle of 0.
        l_float32 lept_angle = 0, confidence = 0;
        // Leptonica's angle has our sign.
        if (pixFindSkew(pix, &lept_angle, &confidence) == 0 && confidence > 0)
            lept.push_back(std::fabs(static_cast<double>(lept_angle) - truth));
        else
            ++lept_failed;
        pixDestroy(&pix);

        const std::string answer = dir.file("deskew.txt");
        // Only the angle is wanted, so info: writes no image. A failed command and an empty answer
        // both count as no angle.
        if (RunTool("convert '" + turned + "' -deskew 40% -format '%[deskew:angle]' info: > '" + answer +
                    "' 2>/dev/null")) {
            const std::string text = ReadFile(answer);
            // Its angle has our sign too.
            if (!text.empty())
                magick.push_back(std::fabs(std::stod(text) - truth));
            else
                ++magick_failed;
        } else {
            ++magick_failed;
        }
    }
    std::printf("skew |error| in degrees over 30 pages (Latin and Chinese) turned within +-5 degrees:\n");
    // Each row has its own page count, since a method that failed on a page has no error there.
    Report("CSkewCalculate", ours, ours_failed);
    Report("Leptonica pixFindSkew", lept, lept_failed);
    Report("ImageMagick -deskew 40%", magick, magick_failed);
    return 0;
}
