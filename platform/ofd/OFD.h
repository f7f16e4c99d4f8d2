// The OFD document functions the application writes OFD documents through. Our writer: GB/T 33190
// layout in a ZIP container; units are millimetres, a rectangle is x, y, width, height and a matrix
// a, b, c, d, e, f (x' = a x + c y + e, y' = b x + d y + f). Handles belong to their package, which
// frees them all in OFD_Package_Destroy.
#pragma once

#include <cstdint>

struct _OFD_PACKAGE;
struct _OFD_DOCUMENT;
struct _OFD_PAGE;
struct _OFD_LAYER;
struct _OFD_PAGEOBJECT;
struct _OFD_IMAGEOBJECT;
struct _OFD_TEXTOBJECT;

// One character of a text object: its UTF-16 code unit, its x offset in the object and its advance.
struct OFD_CHARINFO {
    uint32_t code;
    uint32_t x;
    float width;
};
static_assert(sizeof(OFD_CHARINFO) == 12, "three 32-bit fields");

// Image type codes of OFD_ImageObject_SetImageFromBuf.
enum { OFD_IMAGE_BMP = 1, OFD_IMAGE_JPEG = 2, OFD_IMAGE_TIFF = 4 };

extern "C" {

// 0 when ready: the configuration folder must exist.
int OFD_Init(const char* licence, const char* configDir);
void OFD_Destroy();

_OFD_PACKAGE* OFD_Package_Create(const wchar_t* path);
_OFD_DOCUMENT* OFD_Package_AddDocument(_OFD_PACKAGE* package);
// 0 when the whole file was written; otherwise no file is left at the path.
int OFD_Package_Save(_OFD_PACKAGE* package);
void OFD_Package_Destroy(_OFD_PACKAGE* package);
void OFD_Document_Close(_OFD_DOCUMENT* document);

_OFD_PAGE* OFD_Document_AddPage(_OFD_DOCUMENT* document);
// Areas 1 to 4: physical, application, content and bleed box. A page without one takes the
// document's 210 x 297 mm.
void OFD_Page_SetPageArea(_OFD_PAGE* page, int area, float x, float y, float w, float h);
_OFD_LAYER* OFD_Page_AddLayer(_OFD_PAGE* page);
void OFD_Page_Close(_OFD_PAGE* page);

_OFD_IMAGEOBJECT* OFD_Layer_AddImageObject(_OFD_LAYER* layer);
_OFD_TEXTOBJECT* OFD_Layer_AddTextObject(_OFD_LAYER* layer);

// Each takes an image or a text object.
void OFD_PageObject_SetBoundary(void* object, float x, float y, float w, float h);
void OFD_PageObject_SetCTM(void* object, float a, float b, float c, float d, float e, float f);
void OFD_PageObject_SetFillColor(void* object, uint32_t rgb);

// The file's bytes are stored unchanged; 0 when the file was read and is a BMP, JPEG or TIFF.
int OFD_ImageObject_SetImageFromFile(_OFD_IMAGEOBJECT* image, const wchar_t* path);
int OFD_ImageObject_SetImageFromBuf(_OFD_IMAGEOBJECT* image, const unsigned char* bytes, int length,
                                    int type);

void OFD_TextObject_SetFontName(_OFD_TEXTOBJECT* text, const wchar_t* name);
void OFD_TextObject_SetFontSize(_OFD_TEXTOBJECT* text, float size);
void OFD_TextObject_SetWeight(_OFD_TEXTOBJECT* text, int weight);
void OFD_TextObject_SetCharInfos(_OFD_TEXTOBJECT* text, const OFD_CHARINFO* chars, int count);
}
