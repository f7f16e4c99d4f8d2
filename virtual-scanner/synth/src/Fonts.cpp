// The generator's own font map over /usr/share/fonts/truetype/{dejavu,wqy,arphic}; font options: gray
// antialiasing, no hinting, unhinted metrics, glyph positions not rounded.
#include "Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cctype>

namespace synth {

namespace {

// The static local is built on the first call and then shared by later callers, so the fonts are
// scanned once per process.
PangoFontMap* FontMap() {
    static PangoFontMap* map = [] {
        // The system's font caches, where fc-cache left them for these folders, save a scan.
        static const char kConfig[] =
            "<?xml version=\"1.0\"?><fontconfig>"
            "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/truetype/wqy</dir>"
            "<dir>/usr/share/fonts/truetype/arphic</dir>"
            "<cachedir>/var/cache/fontconfig</cachedir></fontconfig>";
        FcConfig* config = FcConfigCreate();
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue);
        FcConfigBuildFonts(config);
        // The FreeType kind is what makes this a PangoFcFontMap, which the cast on the next line
        // relies on.
        PangoFontMap* m = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m), config);
        // The font map holds its own reference to the configuration, so this drops only the local
        // one.
        FcConfigDestroy(config);
        return m;
    }();
    return map;
}

// "DejaVu Sans" and "dejavusans" both give "dejavusans". Bytes are read as unsigned because
// isspace and tolower are undefined for negative values, which UTF-8 bytes could give.
std::string Folded(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (!std::isspace(c)) out += char(std::tolower(c));
    }
    return out;
}

}  // namespace

// The functions below do not take this lock themselves, so the caller must hold it; it is not
// recursive.
std::mutex& FontLock() {
    static std::mutex lock;
    return lock;
}

PangoContext* NewTextContext(double dpi) {
    PangoContext* context = pango_font_map_create_context(FontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // With 300, an 11 point font is 11 * 300 / 72, about 45.8 pixels.
    pango_cairo_context_set_resolution(context, dpi);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

bool HasFamily(const std::string& family) {
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(FontMap(), &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = Folded(pango_font_family_get_name(families[i])) == Folded(family);
    // Only the array is freed; the families in it belong to the font map.
    g_free(families);
    return found;
}

}  // namespace synth
