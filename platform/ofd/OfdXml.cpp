// Writes the XML parts of a package with libxml2's text writer: OFD.xml, then per document its
// Document.xml, PublicRes.xml, DocumentRes.xml and one Content.xml per page.
#include <libxml/xmlwriter.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "OfdModel.h"

namespace ofd {

namespace {

// Each root element binds the ofd prefix to this identifier; the elements below it use the prefix
// alone.
const char* const kNs = "http://www.ofdspec.org/2016";

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Builds one XML document in memory. Calls must nest: root first, attributes directly after the
// element they belong to and before its text or children, one close per open, and finish once at
// the end, after which nothing more can be written. Copying is disabled because two copies would
// free the same pointers.
class Writer {
  public:
    // m_buf has to be declared before m_w, since members are initialised in declaration order and
    // the text writer is created on the buffer.
    Writer() : m_buf(xmlBufferCreate()), m_w(xmlNewTextWriterMemory(m_buf, 0)) {
        xmlTextWriterSetIndent(m_w, 1);
        xmlTextWriterStartDocument(m_w, "1.0", "UTF-8", nullptr);
    }
    ~Writer() {
        // The text writer goes first because freeing it may still flush into the buffer. It is
        // null after finish.
        if (m_w) xmlFreeTextWriter(m_w);
        xmlBufferFree(m_buf);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void root(const char* name) { xmlTextWriterStartElementNS(m_w, X("ofd"), X(name), X(kNs)); }
    void open(const char* name) { xmlTextWriterStartElementNS(m_w, X("ofd"), X(name), nullptr); }
    void close() { xmlTextWriterEndElement(m_w); }
    void attr(const char* name, const std::string& value) {
        xmlTextWriterWriteAttribute(m_w, X(name), X(value.c_str()));
    }
    // libxml2 escapes markup characters such as < and & here and in attribute values, so callers
    // pass plain UTF-8.
    void text(const std::string& value) { xmlTextWriterWriteString(m_w, X(value.c_str())); }
    void leaf(const char* name, const std::string& value) {
        open(name);
        text(value);
        close();
    }
    std::string finish() {
        xmlTextWriterEndDocument(m_w);
        // Freeing the text writer flushes its pending output, so this must happen before the
        // buffer is read. Clearing the pointer keeps the destructor from freeing it again.
        xmlFreeTextWriter(m_w);
        m_w = nullptr;
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_buf)),
                           static_cast<size_t>(xmlBufferLength(m_buf)));
    }

  private:
    xmlBufferPtr m_buf;
    xmlTextWriterPtr m_w;
};

std::string box(const float* b) {
    return number(b[0]) + " " + number(b[1]) + " " + number(b[2]) + " " + number(b[3]);
}

// The lead byte tells the length and each following byte carries six bits: 0x4E2D becomes E4 B8
// AD. Values from 0x110000 up add nothing.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 code units (surrogate pairs joined) to UTF-8; lone surrogates and characters XML cannot
// hold become U+FFFD.
std::string charsText(const std::vector<OFD_CHARINFO>& chars) {
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        // Only the low 16 bits of the code count.
        uint32_t c = chars[i].code & 0xFFFF;
        // The bound is tested before the next unit is read, so a high surrogate at the end falls
        // to the replacement branch. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
        // extra step skips the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size() && (chars[i + 1].code & 0xFC00) == 0xDC00) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((chars[i + 1].code & 0xFFFF) - 0xDC00);
            ++i;
        } else if ((c >= 0xD800 && c < 0xE000) || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) ||
                   c == 0xFFFE || c == 0xFFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Red is in bits 16 to 23, so 0xFF8000 gives "255 128 0"; the top byte is dropped.
std::string color(uint32_t rgb) {
    return std::to_string((rgb >> 16) & 0xFF) + " " + std::to_string((rgb >> 8) & 0xFF) + " " +
           std::to_string(rgb & 0xFF);
}

void object(Writer& w, const ObjectData& o) {
    if (o.kind == Kind::Image) {
        w.open("ImageObject");
        w.attr("ID", std::to_string(o.id));
        w.attr("Boundary", box(o.boundary));
        // The matrix is written in the order a to f, as OFD_PageObject_SetCTM stored it.
        if (o.hasCtm) {
            std::string ctm;
            for (int i = 0; i < 6; ++i) ctm += (i ? " " : "") + number(o.ctm[i]);
            w.attr("CTM", ctm);
        }
        // Zero means that no image was accepted for this object, so no reference is written.
        if (o.resourceId) w.attr("ResourceID", std::to_string(o.resourceId));
        w.close();
        return;
    }
    w.open("TextObject");
    w.attr("ID", std::to_string(o.id));
    w.attr("Boundary", box(o.boundary));
    w.attr("Font", std::to_string(o.fontId));
    w.attr("Size", number(o.size));
    if (o.weight > 0) w.attr("Weight", std::to_string(o.weight));
    w.open("FillColor");
    // Text without a colour of its own is written as black, "0 0 0".
    w.attr("Value", color(o.hasFill ? o.fill : 0));
    w.close();
    if (!o.chars.empty()) {
        w.open("TextCode");
        w.attr("X", number(o.chars.front().x));
        // Y takes the font size, which places the first character's origin that far below the top
        // of the object's box.
        w.attr("Y", number(o.size));
        if (o.chars.size() > 1) {
            std::string dx;
            // Each advance leads to the next character, so the last one is left out: widths 5, 5
            // and 6 give "5 5". Only the first character's x is used; the others follow from the
            // advances.
            for (size_t i = 0; i + 1 < o.chars.size(); ++i) dx += (i ? " " : "") + number(o.chars[i].width);
            w.attr("DeltaX", dx);
        }
        w.text(charsText(o.chars));
        w.close();
    }
    w.close();
}

std::string pageXml(const _OFD_PAGE& page) {
    static const char* const kAreas[4] = {"PhysicalBox", "ApplicationBox", "ContentBox", "BleedBox"};
    Writer w;
    w.root("Page");
    // With no area set the element is omitted, and the page falls back on the PhysicalBox in
    // Document.xml.
    if (page.hasArea[0] || page.hasArea[1] || page.hasArea[2] || page.hasArea[3]) {
        w.open("Area");
        // The physical box is required; it is the application box when only that was set.
        const int physical = page.hasArea[0] ? 0 : (page.hasArea[1] ? 1 : (page.hasArea[2] ? 2 : 3));
        // If only the content box was set, its values appear twice, as PhysicalBox and as
        // ContentBox. The loop starts at 1 because the physical box is already written.
        w.leaf(kAreas[0], box(page.area[physical]));
        for (int i = 1; i < 4; ++i)
            if (page.hasArea[i]) w.leaf(kAreas[i], box(page.area[i]));
        w.close();
    }
    w.open("Content");
    for (const auto& layer : page.layers) {
        w.open("Layer");
        w.attr("ID", std::to_string(layer->id));
        // Following the order list keeps images and texts interleaved as they were added; the
        // separate owner vectors would lose that.
        for (const ObjectData* o : layer->order) object(w, *o);
        w.close();
    }
    w.close();
    w.close();
    return w.finish();
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

}  // namespace

std::string number(double v) {
    // Infinity and NaN would print as words, which are not valid numbers in the attributes.
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros are stripped first and stop at the point, so 210 goes from "210.0000" through
    // "210." to "210" and keeps its own zero.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and would otherwise end as "-0".
    if (s == "-0") s = "0";
    return s;
}

std::string utf8(const wchar_t* s) {
    std::string out;
    // Each wchar_t is taken as a whole code point, and a null pointer gives an empty string.
    for (; s && *s; ++s) appendUtf8(out, static_cast<uint32_t>(*s));
    return out;
}

std::vector<Part> xmlParts(const _OFD_PACKAGE& package) {
    std::vector<Part> parts;
    Writer ofdXml;
    ofdXml.root("OFD");
    ofdXml.attr("Version", "1.0");
    ofdXml.attr("DocType", "OFD");
    for (size_t d = 0; d < package.docs.size(); ++d) {
        const std::string dir = "Doc_" + std::to_string(d);
        ofdXml.open("DocBody");
        ofdXml.open("DocInfo");
        char id[40];
        // The ID joins the time in seconds with the document's index, so documents of one package
        // differ even within the same second.
        std::snprintf(id, sizeof id, "%08lx%08zx", static_cast<unsigned long>(std::time(nullptr)), d);
        ofdXml.leaf("DocID", id);
        ofdXml.leaf("CreationDate", today());
        ofdXml.leaf("Creator", "OrlixScan");
        ofdXml.close();
        ofdXml.leaf("DocRoot", dir + "/Document.xml");
        ofdXml.close();

        const _OFD_DOCUMENT& doc = *package.docs[d];
        Writer docXml;
        docXml.root("Document");
        docXml.open("CommonData");
        // This is the highest ID given out so far, since every ID in the document comes from the
        // same counter.
        docXml.leaf("MaxUnitID", std::to_string(doc.lastId));
        docXml.open("PageArea");
        docXml.leaf("PhysicalBox", "0 0 210 297");
        docXml.close();
        docXml.leaf("PublicRes", "PublicRes.xml");
        docXml.leaf("DocumentRes", "DocumentRes.xml");
        docXml.close();
        docXml.open("Pages");
        for (size_t p = 0; p < doc.pages.size(); ++p) {
            // The folder name uses the page's position, while the ID attribute comes from the
            // document's counter; the two are unrelated.
            const std::string loc = "Pages/Page_" + std::to_string(p) + "/Content.xml";
            docXml.open("Page");
            docXml.attr("ID", std::to_string(doc.pages[p]->id));
            docXml.attr("BaseLoc", loc);
            docXml.close();
            parts.push_back({dir + "/" + loc, pageXml(*doc.pages[p])});
        }
        docXml.close();
        docXml.close();
        parts.push_back({dir + "/Document.xml", docXml.finish()});

        Writer pub;
        pub.root("Res");
        pub.attr("BaseLoc", "Res");
        // The list is left out when empty, but the part itself is still written because
        // Document.xml names it in every case.
        if (!doc.fonts.empty()) {
            pub.open("Fonts");
            for (const Font& f : doc.fonts) {
                pub.open("Font");
                pub.attr("ID", std::to_string(f.id));
                pub.attr("FontName", f.name);
                pub.attr("FamilyName", f.name);
                pub.close();
            }
            pub.close();
        }
        pub.close();
        parts.push_back({dir + "/PublicRes.xml", pub.finish()});

        Writer res;
        res.root("Res");
        // MediaFile names are relative to this folder, so it must match the Res/ path under which
        // OFD_Package_Save stores the images.
        res.attr("BaseLoc", "Res");
        if (!doc.media.empty()) {
            res.open("MultiMedias");
            for (const Media& m : doc.media) {
                res.open("MultiMedia");
                // An ImageObject's ResourceID refers to this value.
                res.attr("ID", std::to_string(m.id));
                res.attr("Type", "Image");
                res.attr("Format", m.format);
                res.leaf("MediaFile", m.file);
                res.close();
            }
            res.close();
        }
        res.close();
        parts.push_back({dir + "/DocumentRes.xml", res.finish()});
    }
    ofdXml.close();
    // OFD.xml can be finished only after the loop has added every document, yet it is put first so
    // that it leads the container.
    parts.insert(parts.begin(), {"OFD.xml", ofdXml.finish()});
    return parts;
}

}  // namespace ofd
