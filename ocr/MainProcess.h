// The engine object behind the ds_ interface: the page in three forms, layout lines, recognised lines
// and the result text, the line recogniser binding and the settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "MImage.h"
#include "PageTurns.h"
#include "TesseractEngine.h"
#include "dslayout/Layout.h"
#include "ocrengine.h"

struct REGION_INFO {
    RECT region;
    int attrib;
    std::vector<RECT> arr_blks;
};

struct DS_CHAR_INFO {
    uint16_t code;
    RECT rc;
};

struct OCR_LINE {
    RECT region;
    std::string ocrresult;
    std::vector<DS_CHAR_INFO> arraychars;
};

// Hands out the four sides of a rectangle.
inline void SplitRect(const RECT& r, long& left, long& top, long& right, long& bottom) {
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
}

class MainProcess {
  public:
    MainProcess();

    // 0 started; 1 library missing or incomplete (first binding), 100 second binding, 101 models refused.
    int init_engine(const char* dll_path);
    // 0 started; 100 library missing or incomplete; 101 models refused. The two texts are not read.
    int ds_init_engine_ds(const char* dll_path, const char* user_name, const char* serial_no);
    void uninit_engine();

    bool set_image(const unsigned char* buffer, int width, int height, int bitcount, int line_bytes,
                   int imgpro);
    bool load_image(const char* path);
    int load_image(const char* path, int imgpro);
    double get_skew_angle2(const MImage& bin);
    static bool rotate_color_image(const MImage& src, MImage& dst, double angle, bool bilinear);
    // Writes the turned page as JPEG (quality 80); false when the source cannot be loaded or written.
    bool rotate_image(const char* src_path, const char* dst_path, double angle);

    void set_region(long left, long top, long right, long bottom);
    void set_regions(const RECT* regions, int n);
    bool get_layoutinfo(int id, long& left, long& top, long& right, long& bottom, int& attrib) const;
    double return_skew_angle() const { return _skew_angle; }
    void set_language(int language) { _language = language; }

    // Layout lines of the page (LayoutDriver.cpp).
    int run_layout();
    // The lines in reading order; 0 when none is found.
    int auto_layout();
    // The analyser's lines of every region of interest, clipped to the page; a later region's lines go in
    // front of an earlier one's.
    void collect_region_lines(const MImage& page, std::vector<REGION_INFO>& found);
    int run_layout_ex(const unsigned char* bin, int width, int height, int bitcount, int line_bytes,
                      double& angle);
    bool auto_layout_region(const MImage& bin, const RECT& region, std::vector<REGION_INFO>& lines);
    bool auto_layout_region_tess(const MImage& bin, const RECT& region, std::vector<REGION_INFO>& lines);
    // The analyser's lines no taller than the fixed limit or one and a half times text_size (the
    // character size of the page laid out, in its pixels), and taller ones of large type.
    static bool convert_layout_region(const dslay::Layout& layout, std::vector<REGION_INFO>& lines,
                                      long text_size = 0);
    // The analyser's lines no taller than height_limit, and taller ones of large type.
    static void add_analyser_lines(const dslay::Layout& layout, long height_limit,
                                   std::vector<REGION_INFO>& lines);
    // A line above the fixed height limits that is one of large type (a title, big print) rather than a
    // picture, a bar or a rule: most of its blocks fill its height and are shaped like glyphs.
    static bool large_type_line(const RECT& line, const std::vector<RECT>& blocks);
    bool detect_big_lines(std::vector<REGION_INFO>& lines);
    static bool sort_text_line(const REGION_INFO& a, const REGION_INFO& b);
    // Orders lines by sort_text_line with an insertion sort: a permutation whatever the rule answers.
    static void sort_reading_order(std::vector<REGION_INFO>& lines);

    // Line repair (LineRepair.cpp).
    bool merge_neighbor();
    void resize_left_pos();
    void resize_right_pos();
    bool merger_near_lines();
    bool adjust_lines(const MImage& image, std::vector<REGION_INFO>& lines,
                      std::vector<std::vector<REGION_INFO>>& groups, int dist_th);
    bool filter_lines(const MImage& image, std::vector<std::vector<REGION_INFO>>& groups, int dist_th);
    int merge_contain_line();
    void merge_last_pun();
    void merge_first_pun();
    bool resize_lines(const MImage& image, std::vector<REGION_INFO>& lines, int dist_th);
    void resize_layout_regions();
    // Every line widened to the ink of its blocks of at most 1.5 row heights (the line-edge step).
    void keep_blocks_inside();
    static double ver_over_lap(const REGION_INFO& a, const REGION_INFO& b);
    // A rectangle no taller than the body lines of `lines` that runs across one of their column gutters.
    static bool crosses_gutter_at_body_height(const std::vector<REGION_INFO>& lines, const RECT& r);
    static float overlap_ratio(const RECT& a, const RECT& b);

    // Line geometry (LineGeometry.cpp).
    static int fit_line(const int32_t* x, const int32_t* y, int n, float& a, float& b);
    static bool least_square_line(const std::vector<RECT>& rects, float a[2], float b[2], int offsetY);
    static bool least_square_line3(const std::vector<RECT>& rects, float a[3], float b[3], int offset);
    // Slope of the lines with most blocks; found tells whether three values were there.
    static double line_slope(std::vector<REGION_INFO>& lines, bool* found = nullptr);
    double get_skewangle();
    static bool get_ccn_projection(const std::vector<RECT>& rects, std::vector<double>& profile, int nHeight);
    static int get_text_lines(const std::vector<double>& profile, int nHeight, int nWidth,
                              std::vector<RECT>& bands);
    bool get_lines_rawpos(const std::vector<RECT>& components, std::vector<REGION_INFO>& lines);

    // Character boxes of a line from the recogniser's steps (CharBoxes.cpp); false without blocks or steps.
    bool estimate_char_pos_mid2lr(const std::wstring& text, const RECT& rect, const std::vector<RECT>& blocks,
                                  const std::vector<int>& steps, std::vector<DS_CHAR_INFO>& chars) const;
    // Variants nothing calls: the steps as right edges (boxes made from the last character back) or as left
    // edges.
    bool estimate_char_pos(const std::wstring& text, const RECT& rect, const std::vector<RECT>& blocks,
                           const std::vector<int>& steps, std::vector<DS_CHAR_INFO>& chars) const;
    bool estimate_char_pos_left2right(const std::wstring& text, const RECT& rect,
                                      const std::vector<RECT>& blocks, const std::vector<int>& steps,
                                      std::vector<DS_CHAR_INFO>& chars) const;

    int recognize();
    int recognize_chn();
    int recognize_tess();
    // Hands the line recogniser the rectangles of _line_info that recognize_chn reads, in its order.
    void read_ahead();
    // Text of a rectangle of the page, clipped to it; "" when it is empty or nothing recognises.
    const char* recognize_line(long left, long top, long right, long bottom);
    static bool filter_invalid_chars(OCR_LINE& line);
    const char* get_result() const { return _ocr_string.c_str(); }
    int get_lines_num() const { return static_cast<int>(_ocr_info.size()); }
    const char* get_line_info(int id, long& left, long& top, long& right, long& bottom) const;
    bool get_line_info_ex(int id, OCR_CHAR* chars, int& count) const;
    bool save_ocrfile(const char* path) const;
    // The results as the JSON text of the one-shot recognition.
    std::string result_json() const;
    // 0 with the text and its zero in buffer, or 8 when they do not fit (or len is negative); len becomes
    // the text's length.
    static int copy_json(const std::string& json, char* buffer, int& len);
    static void calculate_engchn_num(const wchar_t* text, int count, int& chn, int& eng);

    MImage _image;
    MImage _image_gray;
    MImage _image_bin;
    std::vector<REGION_INFO> _line_info;
    std::vector<OCR_LINE> _ocr_info;
    OcrEngine _cnn_engine;
    std::string _sys_path;
    bool _init_sucess;
    uint8_t* _caffemodellib;
    std::vector<RECT> _roi_regions;
    std::string _ocr_string;
    double _skew_angle;
    int64_t _language;
    bool _auto_rotate;
    int _image_direction;
    ds::TesseractEngine _gray_engine;
    // How the engine's page came from the caller's: the rectangles handed out are the caller's.
    PageTurns _turns;
    // Character size of the page being laid out (LayoutScale::CharacterSize), in pixels of that page.
    long _text_size = 0;

  private:
    int start(const char* dll_path, bool second_binding);
    void clear_page();
    bool make_gray_forms();
    void straighten(int imgpro, double threshold);
    // The frame lines of forms erased from a 1-bit page in place; true when a line at least one inch long (at
    // 300 dpi) was found, a rule of a form rather than a stroke of large type.
    static bool erase_frame_lines(MImage& bin);
    // Intake: on a page with rules the frame lines erased from _image_bin and what they cleared whitened in
    // _image; a page without rules keeps both as they are.
    void erase_page_frame_lines();
    struct CharEdges {
        std::vector<long> steps;   // clamped to the line and the page
        std::vector<RECT> el, er;  // candidate edges sorted by left and by right
        long width = 0;            // of the bilevel page
    };
    // False without blocks or steps.
    bool prepare_char_pos(const std::wstring& text, const RECT& rect, const std::vector<RECT>& blocks,
                          const std::vector<int>& raw_steps, CharEdges& edges) const;
    // The four adjustments, then one record per box.
    void finish_char_pos(const std::wstring& text, const RECT& line, const std::vector<RECT>& el,
                         const std::vector<RECT>& er, std::vector<RECT>& boxes,
                         std::vector<DS_CHAR_INFO>& chars) const;
    // Each box made the ink of the components whose centre it holds, within its own columns: a comma's box
    // on the comma, not across its cell.
    void fit_boxes_to_glyphs(const RECT& line, std::vector<RECT>& boxes) const;
    // A line of large Latin type (taller than the layout's largest character size) whose ink falls into
    // exactly as many column-disjoint pieces as it has characters other than spaces: each such character's
    // box becomes its piece, in order, and a space the gap between its neighbours.
    void boxes_from_pieces(const std::wstring& text, const RECT& line, std::vector<RECT>& boxes) const;
    bool get_possible_segpos(const RECT& rect, std::vector<RECT>& rects) const;
    bool adjust_top_bottom(std::vector<RECT>& boxes) const;
    bool adjust_right(const std::vector<RECT>& er, std::vector<RECT>& boxes) const;
    bool adjust_left(const std::vector<RECT>& el, std::vector<RECT>& boxes) const;
    bool adjust_char_pos(std::vector<RECT>& boxes) const;
};
