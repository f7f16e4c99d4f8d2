// The OMRTemplate file of a page's answer sheet (synth-page --template).
#pragma once

#include <string>

#include "SynthPage.h"

// Throws std::invalid_argument when the page has no sheet, std::runtime_error when the file cannot be
// written.
void WriteOmrTemplate(const synth::Page& page, const std::string& path);
