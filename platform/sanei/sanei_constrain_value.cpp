/*
 * Fits an option value in place to the constraint its descriptor carries. The entry point checks
 * the pointers and picks the branch by constraint type; the helpers rely on those checks and do
 * not repeat them. A refused value is left as it was. The inexact flag is only ever added to
 * *info, so a caller that wants to read it must clear the word first.
 */
#include "sanei/sanei_constrain_value.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

void MarkInexact(SANE_Word* info) {
    if (info != nullptr) *info |= SANE_INFO_INEXACT;
}

SANE_Word FitRange(const SANE_Range& range, SANE_Word value) {
    if (value < range.min) return range.min;
    if (value > range.max) return range.max;
    if (range.quant > 0) {
        // Computed in 64 bits, since the distance from a very low minimum can exceed a SANE_Word.
        const long long offset = static_cast<long long>(value) - range.min;
        // Adding half a step makes the division round to the nearest step, with ties going up: for
        // 0 to 100 in steps of 10, 44 gives 4 steps and 45 gives 5. The clamping above keeps the
        // offset from being negative.
        const long long steps = (offset + range.quant / 2) / range.quant;
        long long fitted = range.min + steps * range.quant;
        // Rounding up can pass a maximum that is not on a step: for 0 to 95 in steps of 10, 95
        // becomes 100 and then 90. One step back is enough, as rounding adds at most half a step.
        if (fitted > range.max) fitted -= range.quant;
        return static_cast<SANE_Word>(fitted);
    }
    return value;
}

SANE_Word NearestListed(const SANE_Word* list, SANE_Word value) {
    // list[0] is the count of the words that follow.
    SANE_Word best = list[1];
    long long bestDistance = std::llabs(static_cast<long long>(value) - best);
    for (SANE_Word i = 2; i <= list[0]; ++i) {
        const long long distance = std::llabs(static_cast<long long>(value) - list[i]);
        // The strict comparison keeps the earlier entry on a tie: 150 between 100 and 200, listed
        // in that order, becomes 100.
        if (distance < bestDistance) {
            best = list[i];
            bestDistance = distance;
        }
    }
    return best;
}

SANE_Status FitString(const SANE_Option_Descriptor& opt, char* value, SANE_Word* info) {
    const size_t length = strnlen(value, static_cast<size_t>(opt.size));
    const SANE_String_Const* list = opt.constraint.string_list;
    const char* match = nullptr;
    int prefixMatches = 0;
    for (; *list != nullptr; ++list) {
        if (std::strcmp(*list, value) == 0) return SANE_STATUS_GOOD;
        if (strncasecmp(*list, value, length) == 0) {
            ++prefixMatches;
            // A full-length match regardless of case wins over any abbreviation.
            if (std::strlen(*list) == length) {
                match = *list;
                // Resetting the count drops abbreviations met earlier: with "Grayscale" before
                // "Gray", the value "gray" would otherwise count two matches and be refused.
                prefixMatches = 1;
                break;
            }
            match = *list;
        }
    }
    // An empty value matches every entry over zero characters, so a list of one entry would accept
    // it without the length check.
    if (match == nullptr || prefixMatches != 1 || length == 0) return SANE_STATUS_INVAL;
    const size_t size = std::strlen(match) + 1;
    // The option size is the room in the caller's buffer, terminator included, and the full entry
    // may be longer than its abbreviation.
    if (size > static_cast<size_t>(opt.size)) return SANE_STATUS_INVAL;
    std::memcpy(value, match, size);
    MarkInexact(info);
    return SANE_STATUS_GOOD;
}

}  // namespace

extern "C" SANE_Status sanei_constrain_value(const SANE_Option_Descriptor* opt, void* value,
                                             SANE_Word* info) {
    if (opt == nullptr || value == nullptr) return SANE_STATUS_INVAL;
    switch (opt->constraint_type) {
        case SANE_CONSTRAINT_RANGE: {
            if (opt->constraint.range == nullptr) return SANE_STATUS_INVAL;
            auto* words = static_cast<SANE_Word*>(value);
            // The size is in bytes, so 20 bytes of four-byte words make five values, each fitted
            // separately; a size of zero is taken as one word.
            const size_t count = opt->size > 0 ? static_cast<size_t>(opt->size) / sizeof(SANE_Word) : 1;
            for (size_t i = 0; i < count; ++i) {
                const SANE_Word fitted = FitRange(*opt->constraint.range, words[i]);
                if (fitted != words[i]) {
                    words[i] = fitted;
                    MarkInexact(info);
                }
            }
            return SANE_STATUS_GOOD;
        }
        case SANE_CONSTRAINT_WORD_LIST: {
            const SANE_Word* list = opt->constraint.word_list;
            // NearestListed reads the first entry unconditionally, so an empty list has to stop
            // here.
            if (list == nullptr || list[0] < 1) return SANE_STATUS_INVAL;
            auto* word = static_cast<SANE_Word*>(value);
            const SANE_Word fitted = NearestListed(list, *word);
            if (fitted != *word) {
                *word = fitted;
                MarkInexact(info);
            }
            return SANE_STATUS_GOOD;
        }
        case SANE_CONSTRAINT_STRING_LIST:
            if (opt->constraint.string_list == nullptr || opt->size <= 0) return SANE_STATUS_INVAL;
            return FitString(*opt, static_cast<char*>(value), info);
        case SANE_CONSTRAINT_NONE:
            if (opt->type == SANE_TYPE_BOOL) {
                const SANE_Word b = *static_cast<SANE_Word*>(value);
                if (b != SANE_TRUE && b != SANE_FALSE) return SANE_STATUS_INVAL;
            }
            return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}
