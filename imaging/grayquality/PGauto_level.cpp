// Level stretch of the photo tone table from the histogram, with its range options.
#include <algorithm>

#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

constexpr const char* kPrefix = "      ";

uint64_t Sum(const uint64_t* nr, int from, int to) {
    uint64_t s = 0;
    for (int i = std::max(from, 0); i <= std::min(to, 255); ++i) s += nr[i];
    return s;
}

void Exit(int tag) {
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out (tag=%d)\n\n", __FILE_NAME__, __LINE__, "auto_level", tag);
}

}  // namespace

void auto_level(uint64_t size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
                uint8_t top_highlight, int option, int displacement) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(
        6, "", kPrefix,
        "[%s:%d] size= %ld\n%26stable[128]=%d\n%26snr[128]=%d\n%26sOriTop=%d\n\t%18sOriTopHigh= %d\n%26stop= "
        "%d\n%26stop_highlight= %d\n%26sdisplacement= %d\n\t%18soption= %d\n",
        __FILE_NAME__, __LINE__, static_cast<long>(size), kPrefix, table[128], kPrefix,
        static_cast<int>(nr[128]), kPrefix, OriTop, kPrefix, OriTopHigh, kPrefix, top, kPrefix, top_highlight,
        kPrefix, displacement, kPrefix, option);
    if (top <= 10) {
        MDBG(9, "", kPrefix, "[%s:%d] top <= 10\n", __FILE_NAME__, __LINE__);
        MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
        return;
    }
    const uint64_t S = 2 * displacement >= 64 ? 0 : size >> (2 * displacement);
    const double U = static_cast<double>(S) * 0.0001;
    const auto Uf = static_cast<uint64_t>(U);
    const uint64_t G = std::max<uint64_t>(Uf / 5, 10);
    const uint64_t extra = option < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(option)) : 0;

    int OriBeg = 0;
    for (int v = 1; v <= 255; ++v) {
        if (nr[v - 1] == 0 && nr[v] != 0) {
            OriBeg = v;
            break;
        }
    }
    if (OriBeg > 128 && nr[0] != 0) OriBeg = 0;
    int OriEnd = 255;
    for (int v = 255; v >= 0; --v) {
        if (nr[v] != 0) {
            OriEnd = v;
            break;
        }
    }
    MDBG(9, "", kPrefix, "[%s:%d] OriBeg= %d%26sOriEnd= %d\n", __FILE_NAME__, __LINE__, OriBeg, kPrefix,
         OriEnd);

    int begin = OriBeg;
    int end = OriEnd;
    if (option == 0 || option == 2) {
        if (Uf != 0) {
            begin = 0;
            for (int i = OriBeg; i <= 255; ++i) {
                if (nr[i] >= G) {
                    begin = i;
                    break;
                }
            }
        }
        {
            const int top_of_window = std::min(begin + 35, 255);
            const uint64_t W = Sum(nr, begin, top_of_window);
            int k = 0;
            for (int i = begin; i <= top_of_window; ++i) k += nr[i] < 51 ? 1 : 0;
            if (k >= 20 || static_cast<double>(W) < U) {
                for (int i = begin + 1; i <= 255; ++i) {
                    if (nr[i] > 100) {
                        begin = i;
                        break;
                    }
                }
            }
        }
        if (Uf != 0 && OriEnd != 0) {
            end = 0;
            for (int i = OriEnd; i >= 1; --i) {
                if (nr[i] >= G) {
                    end = i;
                    break;
                }
            }
        }
        {
            uint64_t W = 0;
            int k = 0;
            if (end >= 35) {
                W = Sum(nr, end - 35, end);
                for (int i = end - 35; i <= end; ++i) k += nr[i] < 11 ? 1 : 0;
            }
            if (k >= 20 || static_cast<double>(W) < U) {
                for (int i = end - 1; i >= 0; --i) {
                    if (nr[i] > 100) {
                        end = i;
                        break;
                    }
                }
            }
        }
    }
    MDBG(9, "", kPrefix, "[%s:%d] begin = %d%26send= %d\n", __FILE_NAME__, __LINE__, begin, kPrefix, end);

    bool adjust = false;
    bool full = false;
    int effective = option;
    int AdjustBegin = begin;
    int AdjustEnd = end;
    if (option == 0) {
        uint64_t up = 0;
        uint64_t down = 0;
        const bool useLower = 3 * nr[255] >= 2 * nr[top];
        for (int i = begin; i <= std::min(begin + 35, 255); ++i) {
            up += nr[i];
            if (i <= end) {
                const int j = begin + end - i;
                down += j == 255 && useLower ? nr[254] : nr[j];
            }
        }
        const int d = end - begin;
        const bool pass =
            (200 * up >= S && 200 * down >= S && d > 99) || (d > 169 && (10 * up >= S || 10 * down >= S));
        if (!pass) {
            Exit(1);
            return;
        }
        adjust = full = true;
    } else if (option == 1) {
        const uint64_t light = nr[250] + nr[251] + nr[252] + nr[253] + nr[254] + 2 * nr[255];
        const int d0 = OriEnd - OriBeg;
        const bool pass = static_cast<double>(light) >= 0.8 * static_cast<double>(size) ? d0 > 83 : d0 > 62;
        if (!pass) {
            Exit(1);
            return;
        }
        int lowered = OriEnd;
        if (top_highlight == top && OriTop != OriTopHigh) {
            const uint64_t limit = nr[254] / 8;
            for (int i = 254; i >= 0; --i) {
                if (nr[i] <= limit) {
                    lowered = i;
                    break;
                }
            }
        }
        if (lowered - OriBeg <= 169) {
            AdjustBegin = OriBeg;
            AdjustEnd = lowered;
        } else {
            const uint64_t up = Sum(nr, OriBeg, OriBeg + 35);
            const uint64_t down = Sum(nr, OriEnd - OriBeg - 35, OriEnd - OriBeg);
            const double limit = static_cast<double>(S) * 0.005;
            if (static_cast<double>(up) >= limit && static_cast<double>(down) >= limit) {
                effective = 0;
                begin = OriBeg;
                end = OriEnd;
                adjust = full = true;
            } else {
                AdjustBegin = OriBeg;
                AdjustEnd = OriEnd;
            }
        }
    } else if (option == 2) {
        adjust = full = true;
    } else if (option < 0) {
        adjust = true;
    } else {
        Exit(1);
        return;
    }

    if (adjust) {
        uint64_t running = extra + nr[begin];
        AdjustBegin = begin;
        if (200 * running < size) {
            bool found = false;
            for (int i = begin + 1; i <= std::min(begin + 35, 255); ++i) {
                running += nr[i];
                if (200 * running >= size) {
                    AdjustBegin = i;
                    found = true;
                    break;
                }
            }
            // A window cut at 255 ends like a full one.
            if (!found) AdjustBegin = running != 0 ? std::min(begin + 35, 255) : begin;
        }
        AdjustEnd = end;
        if (end >= 35) {
            running = 0;
            for (int i = end; i >= end - 35; --i) {
                running += nr[i];
                if (200 * running >= size && i > AdjustBegin) {
                    AdjustEnd = i;
                    break;
                }
            }
        }
    }
    MDBG(9, "", kPrefix, "[%s:%d] option=%ld, AdjustBegin=%ld, AdjustEnd=%ld\n", __FILE_NAME__, __LINE__,
         static_cast<long>(effective), static_cast<long>(AdjustBegin), static_cast<long>(AdjustEnd));

    const int B = AdjustBegin;
    const int E = AdjustEnd;
    for (int k = 0; k < 256; ++k) {
        const int v = table[k];
        int out;
        if (full) {
            out = v <= B ? 0 : v >= E ? 255 : (v - B) * 255 / (E - B);
        } else {
            out = v >= E ? v : v <= B ? 0 : (v - B) * E / (E - B);
        }
        table[k] = static_cast<uint8_t>(out);
    }
    int first = 255;
    for (int i = 1; i < 256; ++i) {
        if (table[i] == 255) {
            first = i;
            break;
        }
    }
    for (int i = first; i < 256; ++i) table[i] = 255;

    uint64_t old[256];
    std::copy(nr, nr + 256, old);
    std::fill(nr, nr + 256, 0);
    if (E >= B) {
        for (int v = B; v <= E; ++v) {
            if (v == B) {
                nr[table[B]] = Sum(old, 0, B);
            } else if (v == E) {
                nr[table[E]] = Sum(old, E, 255);
            } else {
                nr[table[v]] = old[v];
            }
        }
    }
    Exit(0);
}
