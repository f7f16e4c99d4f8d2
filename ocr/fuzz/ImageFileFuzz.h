// Fuzz entry of the engine's JPEG page input (ds_load_image_file).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the bytes to a private file and loads it as the page; returns the load's result (0 or 1).
int ImageFileFuzzOne(const uint8_t* data, size_t size);
