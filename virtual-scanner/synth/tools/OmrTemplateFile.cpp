// The template of a page's answer sheet, written by the OMR module's own writer: the full size, one mark
// over the whole sheet whose pos entries are the reference marks, and their centres as the sort points.
#include "OmrTemplateFile.h"

#include <stdexcept>
#include <vector>

#include "omr/OMR.h"

void WriteOmrTemplate(const synth::Page& page, const std::string& path) {
    const synth::OmrTemplateData t = page.OmrTemplate();
    if (t.width == 0) throw std::invalid_argument("template: the page has no answer sheet (omr=)");
    std::vector<OMRMarkNode> pos(t.marks.size());
    std::vector<OMRPoint> sort(t.marks.size());
    for (size_t i = 0; i < t.marks.size(); ++i) {
        const auto& b = t.marks[i];
        sort[i] = OMRPoint{t.centres[i][0], t.centres[i][1]};
        pos[i] = OMRMarkNode{b[0], b[1], b[2], b[3], sort[i].x, sort[i].y, nullptr, nullptr};
        if (i > 0) pos[i - 1].next = &pos[i];
    }
    OMRMarkNode range{0, 0, t.width, t.height, 0, 0, nullptr, pos.data()};
    if (OMRWriteTemplate(path.c_str(), t.width, t.height, &range, nullptr, sort.data(),
                         static_cast<int32_t>(sort.size())) != 0) {
        throw std::runtime_error(path + ": cannot be written");
    }
}
