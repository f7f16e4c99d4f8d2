// Image framework: the records shared by the gx_ modules and their status codes.
#pragma once

#include <cstdint>

#include "core/ImageUtil.h"

// Statuses of the framework operations.
constexpr int GX_SUCCESS = 0;
constexpr int GX_ERR_MEMORY = -2;
constexpr int GX_ERR_STATE = -3;
constexpr int GX_ERR_ARGUMENT = -4;
constexpr int GX_ERR_NOT_FOUND = -5;
constexpr int GX_ERR_ZERO_COEFFICIENT = -6;
constexpr int GX_ERR_UNSUITABLE = -11;
constexpr int GX_ERR_CONSTANT = -12;
constexpr int GX_ERR_BUFFER_SMALL = -13;
constexpr int GX_ERR_FILE = -15;
constexpr int GX_ERR_CONVERTER = -17;
constexpr int GX_ERR_CONVERSION = -18;
constexpr int GX_ERR_DISABLED = -20;
constexpr int GX_ERR_NO_MATCH = -24;

// Pools of the three clients.
constexpr int GX_POOL_AO = 0;
constexpr int GX_POOL_FLR = 1;
constexpr int GX_POOL_AR = 2;
constexpr int GX_POOL_COUNT = 3;

// Reserved owner keys.
constexpr uint64_t GX_OWNER_ALL = 0;
constexpr uint64_t GX_OWNER_THREAD = 1;
constexpr uint64_t GX_OWNER_UNTRACKED = 2;

// Allocation modes of records that allocate.
constexpr int32_t GX_MODE_POOL = 1;
constexpr int32_t GX_MODE_HEAP = 2;

// Managed buffer; iDataNumber counts elements of the type its use fixes.
struct GX_BUF {
    void* cpBuf;
    int32_t capacity;
    int32_t iDataNumber;
    uint64_t owner;
    int32_t mode;
};

// Work image.
struct GX_IMAGE {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    uint16_t xRes;
    uint16_t yRes;
    uint8_t bits;
    int32_t bytesPerLine;
    uint64_t owner;
    int32_t mode;
    GX_BUF storage;
};

// One connected object: inclusive box, pixel count, size.
struct GX_REGION {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t count;
    int32_t width;
    int32_t height;
};

using GX_NODE = PointNode;

struct GX_NODELIST;  // gxNodeList.h

struct GX_POINT {
    int32_t x;
    int32_t y;
};

struct GX_COMPLEX {
    double re;
    double im;
};

// Real signal: a buffer of doubles with its unit and range.
struct GX_SIGNAL {
    GX_BUF data;
    double scale;
    double lower;
    double upper;
    int32_t state;
};

// Integer signal: a buffer of int32 values.
struct GX_ISIGNAL {
    GX_BUF data;
    int32_t scale;
    int32_t lower;
    int32_t upper;
    int32_t state;
};

struct GX_CENTROID {
    uint32_t valid;
    int32_t scale;
    double x;
    double y;
    int32_t scaledX;
    int32_t scaledY;
};

// The owner key of a framework function: its own address.
#define GX_KEY(function) reinterpret_cast<uint64_t>(&(function))
