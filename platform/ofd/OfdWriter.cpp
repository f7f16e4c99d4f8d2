// The OFD_* functions: handles into the document model, and the package written as a ZIP
// container (images stored unchanged, XML deflated) through libzip.
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <fstream>

#include "OfdModel.h"

namespace {

using ofd::Kind;
using ofd::ObjectData;

// Does not check the kind or null, so callers test for null first and must pass only image or text
// objects.
ObjectData* data(void* object) {
    return static_cast<ObjectData*>(object);
}

// Format and extension from the file's first bytes; false when it is no BMP, JPEG or TIFF.
bool sniff(const std::vector<unsigned char>& b, std::string& format, std::string& ext) {
    const size_t n = b.size();
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        format = "JPEG", ext = "jpg";
    } else if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
        format = "BMP", ext = "bmp";
    } else if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                          (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
        format = "TIFF", ext = "tif";
    } else {
        return false;
    }
    return true;
}

// type 0: any of the three; else the bytes must be of that type.
int addMedia(_OFD_IMAGEOBJECT* image, std::vector<unsigned char> bytes, int type) {
    if (!image) return -1;
    std::string format, ext;
    if (!sniff(bytes, format, ext)) return -1;
    static const char* const kTypes[] = {"", "BMP", "JPEG", "", "TIFF"};
    // The range test must precede the table lookup. Positions without a type hold "", which no
    // sniffed format equals, so type 3 is refused, as are BMP bytes passed with type 2.
    if (type != 0 && (type < 0 || type > 4 || format != kTypes[type])) return -1;
    _OFD_DOCUMENT* doc = image->d.doc;
    const int id = doc->newId();
    // The ID makes the file name unique within the document: a JPEG with ID 7 becomes Image_7.jpg.
    doc->media.push_back({id, format, "Image_" + std::to_string(id) + "." + ext, std::move(bytes)});
    image->d.resourceId = id;
    return 0;
}

// Objects using the same name share one entry. IDs start at 1, so a fontId of 0 can mean that no
// font was chosen.
int fontFor(_OFD_DOCUMENT* doc, const std::string& name) {
    for (const ofd::Font& f : doc->fonts)
        if (f.name == name) return f.id;
    const int id = doc->newId();
    doc->fonts.push_back({id, name});
    return id;
}

// A new object of the layer, in drawing order after those before it.
template <typename T>
T* addObject(_OFD_LAYER* layer, std::vector<std::unique_ptr<T>>& owner, Kind kind) {
    auto o = std::make_unique<T>();
    o->d.kind = kind;
    o->d.doc = layer->doc;
    o->d.id = layer->doc->newId();
    // This pointer stays valid when the owner vector grows, because only the unique_ptr moves, not
    // the object. The order list spans images and texts, which their separate owner vectors cannot
    // express.
    layer->order.push_back(&o->d);
    owner.push_back(std::move(o));
    return owner.back().get();
}

bool isDir(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

// The first argument is ignored; only the folder decides the result.
int OFD_Init(const char*, const char* configDir) {
    return isDir(configDir) ? 0 : -1;
}

void OFD_Destroy() {}

_OFD_PACKAGE* OFD_Package_Create(const wchar_t* path) {
    auto* p = new _OFD_PACKAGE;
    // A null path becomes an empty string, which OFD_Package_Save later refuses.
    p->path = ofd::utf8(path);
    return p;
}

_OFD_DOCUMENT* OFD_Package_AddDocument(_OFD_PACKAGE* package) {
    if (!package) return nullptr;
    package->docs.push_back(std::make_unique<_OFD_DOCUMENT>());
    return package->docs.back().get();
}

int OFD_Package_Save(_OFD_PACKAGE* package) {
    if (!package || package->path.empty()) return -1;
    // libzip does not copy these buffers and reads them only in zip_close, so parts must live
    // until then. The same holds for the media bytes, which the package owns.
    const std::vector<ofd::Part> parts = ofd::xmlParts(*package);
    int err = 0;
    // libzip writes a temporary file beside the path and renames it when the container is complete.
    zip_t* za = zip_open(package->path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return -1;
    bool ok = true;
    auto add = [&](const std::string& name, const void* bytes, size_t len, bool store) {
        zip_source_t* src = zip_source_buffer(za, bytes, len, 0);
        if (!src) return false;
        const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // zip_file_add takes over the source only on success; after a failure it must be freed
            // here.
            zip_source_free(src);
            return false;
        }
        return !store || zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) == 0;
    };
    for (const ofd::Part& part : parts) ok = ok && add(part.name, part.text.data(), part.text.size(), false);
    for (size_t d = 0; d < package->docs.size(); ++d)
        for (const ofd::Media& m : package->docs[d]->media)
            ok = ok &&
                 add("Doc_" + std::to_string(d) + "/Res/" + m.file, m.bytes.data(), m.bytes.size(), true);
    // After a failed add, zip_close is skipped so that no incomplete container is put in place. A
    // failed zip_close leaves the archive open, so zip_discard has to release it in both cases.
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        std::remove(package->path.c_str());
        return -1;
    }
    return 0;
}

void OFD_Package_Destroy(_OFD_PACKAGE* package) {
    // Ownership runs from package to documents, pages, layers and objects, so every handle
    // obtained from the package is invalid afterwards.
    delete package;
}

void OFD_Document_Close(_OFD_DOCUMENT* document) {
    if (document) document->closed = true;
}

_OFD_PAGE* OFD_Document_AddPage(_OFD_DOCUMENT* document) {
    if (!document) return nullptr;
    auto page = std::make_unique<_OFD_PAGE>();
    page->doc = document;
    // Pages, layers, objects, images and fonts draw from one counter per document, which keeps
    // their IDs distinct.
    page->id = document->newId();
    document->pages.push_back(std::move(page));
    return document->pages.back().get();
}

void OFD_Page_SetPageArea(_OFD_PAGE* page, int area, float x, float y, float w, float h) {
    // Areas count from 1 and the array from 0; other values are ignored.
    if (!page || area < 1 || area > 4) return;
    float* a = page->area[area - 1];
    a[0] = x, a[1] = y, a[2] = w, a[3] = h;
    page->hasArea[area - 1] = true;
}

_OFD_LAYER* OFD_Page_AddLayer(_OFD_PAGE* page) {
    if (!page) return nullptr;
    auto layer = std::make_unique<_OFD_LAYER>();
    layer->doc = page->doc;
    layer->id = page->doc->newId();
    page->layers.push_back(std::move(layer));
    return page->layers.back().get();
}

void OFD_Page_Close(_OFD_PAGE* page) {
    if (page) page->closed = true;
}

_OFD_IMAGEOBJECT* OFD_Layer_AddImageObject(_OFD_LAYER* layer) {
    return layer ? addObject(layer, layer->images, Kind::Image) : nullptr;
}

_OFD_TEXTOBJECT* OFD_Layer_AddTextObject(_OFD_LAYER* layer) {
    return layer ? addObject(layer, layer->texts, Kind::Text) : nullptr;
}

void OFD_PageObject_SetBoundary(void* object, float x, float y, float w, float h) {
    if (!object) return;
    float* b = data(object)->boundary;
    b[0] = x, b[1] = y, b[2] = w, b[3] = h;
}

void OFD_PageObject_SetCTM(void* object, float a, float b, float c, float d, float e, float f) {
    if (!object) return;
    ObjectData* o = data(object);
    const float m[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i) o->ctm[i] = m[i];
    // Without this flag no CTM attribute is written, even though the stored default is the
    // identity.
    o->hasCtm = true;
}

void OFD_PageObject_SetFillColor(void* object, uint32_t rgb) {
    if (!object) return;
    data(object)->fill = rgb;
    data(object)->hasFill = true;
}

int OFD_ImageObject_SetImageFromFile(_OFD_IMAGEOBJECT* image, const wchar_t* path) {
    // Opening at the end lets tellg give the size, hence the seek back before reading.
    std::ifstream in(ofd::utf8(path), std::ios::binary | std::ios::ate);
    if (!in) return -1;
    const std::streamoff size = in.tellg();
    if (size <= 0) return -1;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return -1;
    return addMedia(image, std::move(bytes), 0);
}

int OFD_ImageObject_SetImageFromBuf(_OFD_IMAGEOBJECT* image, const unsigned char* bytes, int length,
                                    int type) {
    if (!bytes || length <= 0) return -1;
    // The bytes are copied, so the caller may release its buffer after the call.
    return addMedia(image, std::vector<unsigned char>(bytes, bytes + length), type);
}

void OFD_TextObject_SetFontName(_OFD_TEXTOBJECT* text, const wchar_t* name) {
    if (text && name) text->d.fontId = fontFor(text->d.doc, ofd::utf8(name));
}

void OFD_TextObject_SetFontSize(_OFD_TEXTOBJECT* text, float size) {
    if (text) text->d.size = size;
}

void OFD_TextObject_SetWeight(_OFD_TEXTOBJECT* text, int weight) {
    if (text) text->d.weight = weight;
}

void OFD_TextObject_SetCharInfos(_OFD_TEXTOBJECT* text, const OFD_CHARINFO* chars, int count) {
    // An empty list does not clear characters set earlier.
    if (!text || !chars || count <= 0) return;
    text->d.chars.assign(chars, chars + count);
    // The default font is entered only when none is chosen yet. Setting the name before the
    // characters keeps an unneeded entry out of the font list.
    if (!text->d.fontId) text->d.fontId = fontFor(text->d.doc, "宋体");
}
}
