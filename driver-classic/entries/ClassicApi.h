// The mark of an exported function of the classic library: a C name with default visibility.
#pragma once

#define CLASSIC_API extern "C" __attribute__((visibility("default")))
