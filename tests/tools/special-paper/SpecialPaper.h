// The special-paper tool's commands and what they share: options, the block of a PNM image, JSON lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Lumetra.h"
#include "Pnm.h"

namespace special {

// --name value options after the command; a missing one gives its default.
class Options {
  public:
    // False with a message for a word that is not an option or an option without a value.
    bool Parse(int argc, char** argv, int first, std::string* error);
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    double Number(const std::string& name, double fallback) const;
    bool Has(const std::string& name) const { return values_.count(name) != 0; }

  private:
    std::map<std::string, std::string> values_;
};

// The block of an 8-bit gray or 24-bit colour PNM image at dpi across and ydpi down.
NIDATA BlockOf(const PnmImage& image, int dpi, int ydpi);

// The output of an entry point: OutImage.ImageWidth x ImageHeight packed rows of the kind's depth.
PnmImage OutputOf(const void* pixels, char kind, const NIDATA& ni);

// One JSON object on stdout, its values already JSON.
void JsonLine(const std::vector<std::pair<std::string, std::string>>& fields);
std::string Quoted(const std::string& text);

// A command: its exit code (0 done, 1 a failed file or call, 2 bad options). Each lives in its own file
// NameCommand.cpp and registers itself with SPECIAL_PAPER_COMMAND.
using Command = int (*)(const Options& options);
bool RegisterCommand(const char* name, Command run, const char* usage);

}  // namespace special

#define SPECIAL_PAPER_COMMAND(name, run, usage) \
    static const bool registered_##run = special::RegisterCommand(name, run, usage)

namespace special {}  // namespace special
