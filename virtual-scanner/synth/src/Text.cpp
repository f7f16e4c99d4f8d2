// Text lines of a document laid out with Pango in the text frame (the document frame turned by the
// content's turn; pixels, v down; Pango units are 1/PANGO_SCALE pixel); boxes are given in the document
// frame. Boxes are ink boxes from the unhinted glyph outlines:
// a line's box is that of the line laid out alone, a character's that of its glyph at its place.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Content.h"
#include "Fonts.h"
#include "Random.h"

namespace synth {

namespace {

// The word pools below are indexed by hash modulo their length, so adding, removing or reordering
// an entry changes the text that existing seeds produce.
const char* const kLatinWords[] = {
    "the",      "paper",    "scanner", "of",      "and",      "account", "report",   "value",    "model",
    "page",     "number",   "letter",  "order",   "delivery", "to",      "a",        "with",     "data",
    "office",   "quarter",  "price",   "total",   "service",  "in",      "document", "for",      "invoice",
    "customer", "period",   "is",      "amount",  "light",    "river",   "garden",   "winter",   "station",
    "morning",  "question", "answer",  "system",  "between",  "under",   "meeting",  "summary",  "figure",
    "table",    "result",   "method",  "history", "market",   "county",  "brown",    "quick",    "seven",
    "twelve",   "north",    "island",  "machine", "review",   "member",  "purpose",  "shipment", "balance",
};
const char* const kLatinEnds[] = {".", ",", ";", ":", "?", "!", ")"};

const char* const kHanzi[] = {
    "的", "一", "是", "在", "不", "了", "有", "和", "人", "这", "中", "大", "为", "上", "个", "国", "我",
    "以", "要", "他", "时", "来", "用", "们", "生", "到", "作", "地", "于", "出", "就", "分", "对", "成",
    "会", "可", "主", "发", "年", "动", "同", "工", "也", "能", "下", "过", "子", "说", "产", "种", "面",
    "而", "方", "后", "多", "定", "行", "学", "法", "所", "民", "得", "经", "十", "三", "之", "进", "着",
    "等", "部", "度", "家", "电", "力", "里", "如", "水", "化", "高", "自", "二", "理", "起", "小", "物",
    "现", "实", "加", "量", "都", "两", "体", "制", "机", "当", "使", "点", "从", "业", "本", "去", "把",
};
const char* const kHanziEnds[] = {"。", "，", "；", "：", "？"};
// Kana with the Han characters of Japanese text; Hangul syllables of Korean words.
const char* const kJapanese[] = {
    "の", "に", "は", "を", "た", "が", "で", "て", "と", "し", "れ", "さ", "あ", "い", "う", "か", "く",
    "こ", "す", "な", "ま", "も", "よ", "る", "り", "ら", "へ", "つ", "ア", "イ", "ク", "サ", "ス", "ト",
    "モ", "ン", "リ", "カ", "日", "本", "人", "大", "年", "中", "出", "上", "子", "生", "会", "社", "行",
};
const char* const kJapaneseEnds[] = {"。", "、"};
const char* const kHangul[] = {
    "이", "는", "에", "하", "다", "고", "를", "의", "가", "한", "지", "서", "로", "기", "사", "나",
    "도", "리", "자", "어", "보", "수", "시", "대", "일", "그", "정", "아", "구", "국", "문", "물",
    "버", "타", "토", "호", "여", "며", "소", "우", "원", "인", "전", "학", "해", "니", "라", "되",
};
const char* const kHangulEnds[] = {".", ","};

// Takes the array by reference so that N comes from its type. The hash is reduced modulo N: 16 on
// the seven entries of kLatinEnds gives index 2, the semicolon.
template <typename T, size_t N>
const char* Pick(const T (&list)[N], uint64_t h) {
    return list[h % N];
}

// Reads the length from the high bits of the lead byte: 0xE7 >> 4 is 14, so three bytes. A
// continuation byte would fall through to 4, so callers must pass the first byte of a character.
size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 6) return 2;
    if ((lead >> 4) == 14) return 3;
    return 4;
}

}  // namespace

// Owns the Pango context and every layout in `placed`, and releases them in its destructor. The
// positions in `placed` are the layouts' top-left corners in the text frame, used both for the
// boxes and for drawing.
struct DocumentContent::Text {
    struct Placed {
        PangoLayout* layout;
        double u, v;
    };
    PangoContext* context = nullptr;
    std::vector<Placed> placed;
    Colour ink;

    ~Text() {
        for (auto& p : placed) g_object_unref(p.layout);
        if (context) g_object_unref(context);
    }

    // Returns a new reference: the caller either unrefs it or hands it to `placed`. `context` must
    // be set before the first call.
    PangoLayout* Layout(const std::string& family, double points, bool bold, const std::string& text) {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, family.c_str());
        pango_font_description_set_size(font, int(std::lround(points * PANGO_SCALE)));
        pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        PangoAttrList* attrs = pango_attr_list_new();
        // A ligature would draw several letters, such as "fi", as one glyph, and the per-glyph
        // loop in LayOutText would then give them a single box. The list takes ownership of the
        // attribute.
        pango_attr_list_insert(attrs, pango_attr_font_features_new("liga=0, clig=0, dlig=0"));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        pango_layout_set_text(layout, text.c_str(), -1);
        return layout;
    }

    // The logical width counts the glyphs' advances, not their ink. Fitting and alignment use it,
    // while the boxes in the truth come from ink extents.
    static double Width(PangoLayout* layout) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return double(logical.width) / PANGO_SCALE;
    }
};

// Works in two passes. The first places title, body lines and page number by moving `v` down the
// text frame; the second walks the placed layouts to measure line and character boxes into lines_,
// in that same order. Words depend only on the seed, the document index and their line and word
// numbers, so a description gives the same text each time.
void DocumentContent::LayOutText() {
    const Content& c = d_.content;
    // A title or a page number is drawn on its own too, in the latin font, without text lines.
    if (c.text == Script::None && !c.title && c.number == 0) return;
    const int lines = c.text == Script::None ? 0 : c.lines;
    // Chinese and Japanese words are four characters, Korean words two or three syllables.
    bool chinese = c.text == Script::Chinese || c.text == Script::Japanese || c.text == Script::Korean;
    // `chinese` is true for all three East Asian scripts, so each choice below must test korean
    // and japanese before it.
    const bool korean = c.text == Script::Korean, japanese = c.text == Script::Japanese;
    std::string family = !c.fontFamily.empty() ? c.fontFamily : chinese ? "WenQuanYi Zen Hei" : "DejaVu Sans";
    // Held to the end of the method, since measuring uses Pango throughout. A std::mutex cannot be
    // locked twice by one thread, so nothing called from here may take FontLock again.
    std::lock_guard<std::mutex> hold(FontLock());
    if (!HasFamily(family)) throw std::invalid_argument("font: no font family '" + family + "'");
    text_ = new Text;
    text_->context = NewTextContext(dpi_);
    text_->ink = c.ink;

    const double margin = c.margin * dpi_;
    const double width = fw_ - 2 * margin;
    const double bottom = fh_ - margin;
    const double pointPx = dpi_ / 72.0;
    // Line pitch is one and a half times the font size: 10 points at 300 dpi is 41.7 pixels, so
    // lines lie 62.5 pixels apart.
    const double step = 1.5 * c.fontPoints * pointPx;
    double v = margin;
    // Columns 0.3 in apart; the title spans them all.
    const double gap = 0.3 * dpi_;
    // With a width of 2000 pixels, two columns and 300 dpi, the gap is 90 and each column is 955
    // wide.
    const double columnWidth = (width - (c.columns - 1) * gap) / c.columns;
    // -1 stands for the full text width, as the title needs; the body starts at column 0.
    int column = -1;
    // Reads `column` and `v` by reference, so both must be set before the call. The layout passes
    // to text_->placed, which frees it later.
    auto place = [&](PangoLayout* layout, double lineWidth) {
        double u = margin + (column < 0 ? 0 : column * (columnWidth + gap));
        double room = column < 0 ? width : columnWidth;
        if (c.align == Align::Center) u += (room - lineWidth) / 2;
        if (c.align == Align::Right) u += room - lineWidth;
        text_->placed.push_back({layout, u, v});
    };
    auto fits = [&](double points) { return v + 1.3 * points * pointPx <= bottom; };
    uint64_t seed = d_.seed;
    if (c.title && fits(2.2 * c.fontPoints)) {
        std::string title = korean     ? "연례 보고서"
                            : japanese ? "年次報告"
                            : chinese  ? "年度报告"
                                       : "Annual Report";
        // 999 stands where body lines pass their line number; the result is a digit from 1 to 9.
        title += " " + std::to_string(1 + Hash(seed, kText, index_, 999) % 9);
        double titlePoints = 2.2 * c.fontPoints;
        PangoLayout* layout = text_->Layout(family, titlePoints, true, title);
        // A title wider than the text area is set smaller, so that all of it lies on the document.
        if (Text::Width(layout) > width) {
            // Shrinks in proportion with 2 percent to spare: a title 1200 wide in 1000 pixels is
            // scaled by 0.817. The reduced size also sets how far `v` moves below the title.
            titlePoints *= 0.98 * width / Text::Width(layout);
            g_object_unref(layout);
            layout = text_->Layout(family, titlePoints, true, title);
        }
        place(layout, Text::Width(layout));
        v += titlePoints * pointPx * 1.6;
    }
    const double numberPoints = 2 * c.fontPoints;
    // Keeps twice the number's font size free at the foot. The number starts 1.3 sizes above the
    // bottom, which leaves 0.7 sizes clear above it.
    const double linesBottom = c.number > 0 ? bottom - 2.0 * numberPoints * pointPx : bottom;
    column = 0;
    const double bodyTop = v;
    for (int line = 0; line < lines; ++line) {
        // A full column moves on to the next one, back at the height below the title. `line` keeps
        // counting, so `lines` is the total over all columns.
        if (v + 1.3 * c.fontPoints * pointPx > linesBottom) {
            if (column + 1 >= c.columns) break;
            ++column;
            v = bodyTop;
        }
        // Every sixth line is short; some lines open with a bracket or a quote, most end in punctuation.
        int maxWords = std::min(line % 6 == 5 ? 3 : 1000, c.words);
        std::string text;
        // One hash per line settles its opening mark, capital and ending, so these stay the same
        // while words are tried.
        uint64_t h0 = Hash(seed, kText, index_, uint64_t(line));
        // Of the lines divisible by 5, odd hashes open with a bracket and even ones with a quote:
        // 15 gives "(", 10 gives a quote.
        if (!chinese && h0 % 5 == 0) text = h0 % 2 ? "(" : "\"";
        PangoLayout* layout = nullptr;
        for (int word = 0; word < maxWords; ++word) {
            // The word's hash does not depend on the width, so a narrower column cuts a line short
            // without changing its earlier words.
            uint64_t h = Hash(seed, kText, index_, uint64_t(line), uint64_t(word) + 1);
            std::string next;
            if (korean) {
                for (int k = 0; k < 2 + int(h % 2); ++k) next += Pick(kHangul, Hash(h, k, 0));
            } else if (japanese) {
                for (int k = 0; k < 4; ++k) next += Pick(kJapanese, Hash(h, k, 0));
            } else if (chinese) {
                for (int k = 0; k < 4; ++k) next += Pick(kHanzi, Hash(h, k, 0));
            } else {
                next = Pick(kLatinWords, h);
                if (word == 0 && h0 % 3 == 0) next[0] = char(std::toupper(next[0]));
            }
            std::string candidate =
                text.empty() || text == "(" || text == "\"" ? text + next : text + " " + next;
            // The ending is measured with each trial so that it fits too, but stays out of `text`;
            // otherwise the next word would follow a punctuation mark. One hash in seven gives no
            // ending.
            std::string ended = candidate + (h0 % 7 ? (korean     ? Pick(kHangulEnds, h0 >> 8)
                                                       : japanese ? Pick(kJapaneseEnds, h0 >> 8)
                                                       : chinese  ? Pick(kHanziEnds, h0 >> 8)
                                                                  : Pick(kLatinEnds, h0 >> 8))
                                                    : "");
            PangoLayout* trial = text_->Layout(family, c.fontPoints, false, ended);
            // When the trial is too wide, `layout` still holds the last one that fitted, ending
            // included.
            if (Text::Width(trial) > columnWidth) {
                g_object_unref(trial);
                break;
            }
            if (layout) g_object_unref(layout);
            layout = trial;
            text = candidate;
        }
        // Not even one word fitted, or none was asked for. The body stops here, but the page
        // number is still placed.
        if (!layout) break;
        place(layout, Text::Width(layout));
        v += step;
    }
    column = -1;
    if (c.number > 0) {
        v = bottom - 1.3 * numberPoints * pointPx;
        // On a document too short for it, the number is left out rather than set above the top
        // margin.
        if (v >= margin) {
            PangoLayout* layout = text_->Layout(family, numberPoints, true, std::to_string(c.number));
            double lineWidth = Text::Width(layout);
            // Centred on the whole document width without `place`, so the content's alignment does
            // not move it.
            text_->placed.push_back({layout, (fw_ - lineWidth) / 2, v});
        }
    }

    for (const auto& p : text_->placed) {
        TextLine line;
        line.text = pango_layout_get_text(p.layout);
        PangoRectangle ink;
        pango_layout_get_extents(p.layout, &ink, nullptr);
        line.box = {p.u + double(ink.x) / PANGO_SCALE, p.v + double(ink.y) / PANGO_SCALE,
                    p.u + double(ink.x + ink.width) / PANGO_SCALE,
                    p.v + double(ink.y + ink.height) / PANGO_SCALE};
        // Stays in the text frame, unlike the boxes, which are turned into the document frame
        // below.
        line.baseline = p.v + double(pango_layout_get_baseline(p.layout)) / PANGO_SCALE;
        PangoLayoutIter* it = pango_layout_get_iter(p.layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
            // A null run marks the end of a layout line. In a do-while loop, `continue` goes to
            // the condition, so the iterator still advances.
            if (!run) continue;
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(it, nullptr, &logical);
            int baseline = pango_layout_iter_get_baseline(it);
            int x = logical.x;
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                const PangoGlyphInfo& g = run->glyphs->glyphs[i];
                PangoRectangle glyph;
                pango_font_get_glyph_extents(run->item->analysis.font, g.glyph, &glyph, nullptr);
                // log_clusters counts bytes from the start of the item, so the item's offset is
                // added to index the whole text: offset 6 and cluster 3 give byte 9.
                size_t byte = size_t(run->item->offset + run->glyphs->log_clusters[i]);
                int gx = x + g.geometry.x_offset, gy = baseline + g.geometry.y_offset;
                // The pen must advance before the skip below, or a space would not push the
                // following glyphs along.
                x += g.geometry.width;
                // Glyphs without ink, such as spaces, get no character entry. The byte check
                // guards the index into line.text.
                if (glyph.width <= 0 || glyph.height <= 0 || byte >= line.text.size()) continue;
                TextChar ch;
                ch.text = line.text.substr(byte, Utf8Length(static_cast<unsigned char>(line.text[byte])));
                // Glyph extents are relative to the pen on the baseline, with y negative above it;
                // adding gx and gy makes them relative to the layout, and p.u and p.v to the text
                // frame.
                ch.box = {p.u + double(gx + glyph.x) / PANGO_SCALE, p.v + double(gy + glyph.y) / PANGO_SCALE,
                          p.u + double(gx + glyph.x + glyph.width) / PANGO_SCALE,
                          p.v + double(gy + glyph.y + glyph.height) / PANGO_SCALE};
                ch.box = TextBoxToDocument(ch.box);
                line.chars.push_back(ch);
            }
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
        line.box = TextBoxToDocument(line.box);
        lines_.push_back(std::move(line));
    }
}

// Freeing the layouts and the context touches Pango objects, so it takes the same lock as making
// and drawing them.
DocumentContent::~DocumentContent() {
    if (text_) {
        std::lock_guard<std::mutex> hold(FontLock());
        delete text_;
    }
}

// Positions are passed to cairo as they stand in the text frame, so the caller must have set up
// the content's turn on `cr`.
void DocumentContent::DrawText(cairo_t* cr) const {
    if (!text_) return;
    std::lock_guard<std::mutex> hold(FontLock());
    // Ink levels run from 0 to 255, cairo's from 0 to 1.
    cairo_set_source_rgb(cr, text_->ink.r / 255, text_->ink.g / 255, text_->ink.b / 255);
    for (const auto& p : text_->placed) {
        // Pango draws a layout with its top-left corner at the current point, which is the origin
        // the boxes were measured from.
        cairo_move_to(cr, p.u, p.v);
        pango_cairo_show_layout(cr, p.layout);
    }
}

}  // namespace synth
