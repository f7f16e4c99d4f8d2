// Carrier sheets on generated sides (every type, -3/0/+3 degrees, 200 and 300 dpi) and pages without a
// sheet: recognition rate, false positives, the cut document's size error against the truth (pixels at
// 300 dpi: median / P95 / max), and milliseconds per side of the carrier road and of the plain crop.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "CarrierPage.h"
#include "carriersheet/CDCSCarrierSheet.h"

namespace {

double Ms(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// The side through the road with `type` admitted: recognised or not, the read size, milliseconds.
struct Side {
    bool sheet = false;
    int64_t w = 0, h = 0;
    double ms = 0;
};

Side Through(const RenderedPage& p, int type) {
    m2sResetM2S();
    m2sSetCarrierSheetType(1, unsigned(type));
    const auto t0 = std::chrono::steady_clock::now();
    const CarrierResult r = RunCarrierSide(p, CarrierJob{}, 0);
    Side s;
    s.sheet = cdcsIsCarrierSheet() != 0;
    if (r.ret == 0) {
        const ReadImage img = ReadCarrierSide(p, false);
        s.w = img.width;
        s.h = img.height;
    }
    s.ms = Ms(t0);
    return s;
}

}  // namespace

int main() {
    const char* kinds[] = {"carrier=t12", "carrier=t5", "carrier=t6", "carrier=t6,black", "carrier=t34"};
    const char* plain[][2] = {{"doc=5x7", "text=latin"},
                              {"doc=7x9", "form=table"},
                              {"doc=6x8", "photo=page"},
                              {"doc=6x8", "bands=0.3"}};
    int sheets = 0, found = 0, pages = 0, falsePositives = 0;
    std::vector<double> sizeError, carrierMs, plainMs;
    std::regex size("\"size\": *\\[([0-9.]+), *([0-9.]+)\\]");
    for (const char* kind : kinds) {
        const bool t6 = std::string(kind).find("t6") != std::string::npos;
        const bool t34 = std::string(kind).find("t34") != std::string::npos;
        for (int angle : {-3, 0, 3})
            for (int dpi : {200, 300}) {
                const std::string a = "angle=" + std::to_string(angle), d = "dpi=" + std::to_string(dpi);
                RenderedPage p;
                if (!Render({d, t6 ? "size=4.6x6.8" : "size=10x12.6", kind, a, "offset=0.5x0.4", "doc=2.5x2",
                             "at=0.5x0.4", "text=latin", "lines=4", "noise=3",
                             t34 ? "background=50" : "background=20"},
                            &p))
                    return 1;
                const Side s = Through(p, 63);
                ++sheets;
                found += s.sheet;
                carrierMs.push_back(s.ms);
                plainMs.push_back(Through(p, 0).ms);
                std::smatch m;
                const std::string docs = p.truth.substr(p.truth.find("\"documents\""));
                if (s.sheet && std::regex_search(docs, m, size)) {
                    const double k = 300.0 / dpi;
                    sizeError.push_back(std::max(std::fabs(double(s.w) - std::stod(m[1])),
                                                 std::fabs(double(s.h) - std::stod(m[2]))) *
                                        k);
                }
                std::printf("%-18s %+d deg %d dpi: %s, %lld x %lld, %.0f ms (plain %.0f ms)\n", kind, angle,
                            dpi, s.sheet ? "recognised" : "NOT recognised", static_cast<long long>(s.w),
                            static_cast<long long>(s.h), s.ms, plainMs.back());
            }
    }
    for (const auto& k : plain)
        for (int angle : {-2, 2}) {
            RenderedPage p;
            if (!Render({"dpi=200", "size=8.5x11", k[0], k[1], "offset=0.8x0.8",
                         "angle=" + std::to_string(angle)},
                        &p))
                return 1;
            ++pages;
            falsePositives += Through(p, 63).sheet;
        }
    const double c = Quantile(carrierMs, 0.5), q = Quantile(plainMs, 0.5);
    std::printf("recognised %d of %d carrier-sheet sides; %d false positives on %d pages without a sheet\n",
                found, sheets, falsePositives, pages);
    std::printf("document size error at 300 dpi (%zu sides; median / P95 / max px): %.1f / %.1f / %.1f\n",
                sizeError.size(), Quantile(sizeError, 0.5), Quantile(sizeError, 0.95),
                Quantile(sizeError, 1.0));
    std::printf("ms per side (median): carrier road %.0f, plain crop %.0f, ratio %.2f\n", c, q,
                q > 0 ? c / q : 0);
    return 0;
}
