// Fuzz entry of the template reader: the input bytes as a template file, read with and without lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads the bytes as a template file; returns the reader's result. Traps when the results disagree with
// each other (sort points beyond the array, a failed read that keeps lists or sort points).
long OMRTemplateFuzzOne(const unsigned char* data, size_t size);
// Template texts from the writer, every layout variant: the seed corpus.
std::vector<std::string> OMRTemplateFuzzSeeds();
