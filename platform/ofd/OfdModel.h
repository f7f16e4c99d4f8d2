// The document model behind the OFD handles, and its XML parts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OFD.h"

namespace ofd {

enum class Kind { Image, Text };

// First member of both object handles, so that a handle given as void* reads as this.
struct ObjectData {
    Kind kind = Kind::Image;
    _OFD_DOCUMENT* doc = nullptr;
    int id = 0;
    float boundary[4] = {0, 0, 0, 0};
    float ctm[6] = {1, 0, 0, 1, 0, 0};
    bool hasCtm = false;
    uint32_t fill = 0;
    bool hasFill = false;
    int resourceId = 0;  // image: its MultiMedia
    int fontId = 0;      // text
    float size = 0;
    int weight = 0;
    std::vector<OFD_CHARINFO> chars;
};

struct Media {
    int id;
    std::string format;  // "JPEG", "BMP", "TIFF"
    std::string file;    // name under Res/
    std::vector<unsigned char> bytes;
};

struct Font {
    int id;
    std::string name;
};

}  // namespace ofd

struct _OFD_IMAGEOBJECT {
    ofd::ObjectData d;
};
struct _OFD_TEXTOBJECT {
    ofd::ObjectData d;
};

struct _OFD_LAYER {
    _OFD_DOCUMENT* doc;
    int id;
    std::vector<std::unique_ptr<_OFD_IMAGEOBJECT>> images;
    std::vector<std::unique_ptr<_OFD_TEXTOBJECT>> texts;
    std::vector<const ofd::ObjectData*> order;  // in the order they were added
};

struct _OFD_PAGE {
    _OFD_DOCUMENT* doc;
    int id;
    bool hasArea[4] = {false, false, false, false};
    float area[4][4] = {};
    std::vector<std::unique_ptr<_OFD_LAYER>> layers;
    bool closed = false;
};

struct _OFD_DOCUMENT {
    int lastId = 0;
    std::vector<std::unique_ptr<_OFD_PAGE>> pages;
    std::vector<ofd::Media> media;
    std::vector<ofd::Font> fonts;
    bool closed = false;
    int newId() { return ++lastId; }
};

struct _OFD_PACKAGE {
    std::string path;  // UTF-8
    std::vector<std::unique_ptr<_OFD_DOCUMENT>> docs;
};

namespace ofd {

// The parts of a package: name in the container and content.
struct Part {
    std::string name;
    std::string text;
};
// Every XML part of the package; documents are Doc_0, Doc_1, …
std::vector<Part> xmlParts(const _OFD_PACKAGE& package);
// "12.5", "0.0167": up to four decimals, no trailing zeros.
std::string number(double v);
std::string utf8(const wchar_t* s);

}  // namespace ofd
