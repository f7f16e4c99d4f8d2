// Scripted build of the line recogniser for the error paths: nc.dic holds the answers per rectangle
// ("left,top,right,bottom<TAB>text"); the rectangle whose box holds the centre of the clipped request
// answers, its text spread evenly over the request. POCKET_REFUSE builds a layer whose start refuses.
#include "PocketApi.h"
#include "PocketLine.h"

namespace {

struct Slot {
    bool started = false;
    std::vector<pocket::Answer> answers;
};

Slot& SlotAt(int slot) {
    static Slot slots[pocket::kSlots];
    return slots[slot];
}

}  // namespace

#ifndef POCKET_OMIT_ds_pocket_init
POCKET_API int ds_pocket_init(const char* param_path, const char* bin_path, const char* dic_path, int slot) {
    if (!pocket::SlotValid(slot)) return -1;
    pocket::Param param;
    std::string dic;
    std::vector<pocket::Answer> answers;
    if (!pocket::ReadModels(param_path, bin_path, dic_path, &param, &dic) ||
        !pocket::ParseAnswers(dic, &answers)) {
        return -1;
    }
#ifdef POCKET_REFUSE
    return 3;
#else
    SlotAt(slot).started = true;
    SlotAt(slot).answers = std::move(answers);
    return 0;
#endif
}
#endif

#ifndef POCKET_OMIT_ds_pocket_uninit
POCKET_API void ds_pocket_uninit(int slot) {
    if (pocket::SlotValid(slot)) SlotAt(slot) = Slot();
}
#endif

#ifndef POCKET_OMIT_ds_pocket_recognize
POCKET_API const char* ds_pocket_recognize(const unsigned char* image, int cols, int rows, int bitcount,
                                           int line_bytes, int left, int top, int right, int bottom,
                                           const float*, bool, int slot) {
    pocket::LastLine& last = pocket::Last();
    if (!pocket::Request(image, cols, rows, bitcount, line_bytes, &left, &top, &right, &bottom) ||
        !pocket::SlotValid(slot) || !SlotAt(slot).started) {
        return last.text.c_str();
    }
    const long cx = (static_cast<long>(left) + right) / 2, cy = (static_cast<long>(top) + bottom) / 2;
    for (const pocket::Answer& answer : SlotAt(slot).answers) {
        if (cx >= answer.left && cx < answer.right && cy >= answer.top && cy < answer.bottom) {
            pocket::BuildLine(pocket::SpreadText(answer.text, left, right), left, right, &last.text,
                              &last.steps);
            break;
        }
    }
    return last.text.c_str();
}
#endif
