// libjpeg's encoder through its API, for tests and benchmarks that need an independent encoder. Links
// libjpeg alone, so that it can sit beside either edition of our JPEG codec.
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <vector>

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// A baseline stream of packed rows; `configure` adjusts the settings after libjpeg's defaults.
Bytes LibjpegEncodeWith(const uint8_t* pixels, int width, int height, int components, int colorSpace,
                        const std::function<void(jpeg_compress_struct&)>& configure);

// A baseline stream written through libjpeg's API from packed rows; `colorSpace` is a J_COLOR_SPACE.
// `lumaH` and `lumaV` set the first component's sampling factors (0: libjpeg's defaults).
Bytes LibjpegEncode(const uint8_t* pixels, int width, int height, int components, int colorSpace, int quality,
                    int lumaH = 0, int lumaV = 0);

}  // namespace jpegtest
