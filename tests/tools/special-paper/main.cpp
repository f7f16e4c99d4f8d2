// special-paper COMMAND --option value ...: the special-paper entry points of libLumetra on PNM files,
// a JSON line per result (README.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "SpecialPaper.h"
#include "core/Config.h"

namespace special {

namespace {

// What the table keeps for a command name: the function to run and the option text that Usage()
// prints.
struct Entry {
    Command run;
    std::string usage;
};
// The table is a static inside a function because commands register from static initialisers in
// other source files, whose order is not fixed. The first call constructs it, whichever file comes
// first.
std::map<std::string, Entry>& Commands() {
    static std::map<std::string, Entry> commands;
    return commands;
}

}  // namespace

// The result has no meaning of its own; it gives the macro a value to initialise its static with.
// A second registration of a name replaces the first.
bool RegisterCommand(const char* name, Command run, const char* usage) {
    Commands()[name] = {run, usage};
    return true;
}

// Takes the words in pairs from first on, so "--dpi 300" is kept as "dpi" with "300". A repeated
// option keeps its last value, and a value may itself begin with dashes.
bool Options::Parse(int argc, char** argv, int first, std::string* error) {
    for (int i = first; i < argc; i += 2) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0 || word.size() < 3) {
            *error = "'" + word + "' is not an option";
            return false;
        }
        if (i + 1 >= argc) {
            *error = word + " needs a value";
            return false;
        }
        values_[word.substr(2)] = argv[i + 1];
    }
    return true;
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

// The fallback serves only a missing option. A value that does not start with a number gives 0,
// which the commands' tests for a positive dpi then refuse.
double Options::Number(const std::string& name, double fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
}

NIDATA BlockOf(const PnmImage& image, int dpi, int ydpi) {
    NIDATA ni;
    // Every field not set below stays zero; callers add their own settings on top.
    std::memset(&ni, 0, sizeof ni);
    // Any kind other than '6' is described as 8-bit gray, so callers must refuse bitmaps first.
    const bool colour = image.kind == '6';
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = colour ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.SamplePerPixel = colour ? 3 : 1;
    ni.InImage.Pixel = uint32_t(image.width);
    ni.InImage.Line = uint32_t(image.height);
    ni.InImage.BytesPerLine = uint32_t(image.RowBytes());
    ni.InImage.XRes = uint16_t(dpi);
    ni.InImage.YRes = uint16_t(ydpi);
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    return ni;
}

// Makes a copy and leaves pixels to the caller to free. The block must already hold the output
// size.
PnmImage OutputOf(const void* pixels, char kind, const NIDATA& ni) {
    PnmImage out;
    out.kind = kind;
    out.width = long(ni.OutImage.ImageWidth);
    out.height = long(ni.OutImage.ImageHeight);
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    out.data.assign(bytes, bytes + size_t(out.RowBytes()) * size_t(out.height));
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Only the names are quoted here; text values must come through Quoted(). The pair "page" and "1"
// gives {"page": 1}.
void JsonLine(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string line = "{";
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? ", " : "") + Quoted(fields[i].first) + ": " + fields[i].second;
    std::printf("%s}\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace special

namespace {

// patch is printed by hand because it is not in the table: main calls it directly.
int Usage() {
    std::fprintf(stderr, "usage:\n");
    for (const auto& [name, entry] : special::Commands())
        std::fprintf(stderr, "  special-paper %s %s\n", name.c_str(), entry.usage.c_str());
    std::fprintf(stderr,
                 "  special-paper patch read [--dpi N] FILE.pnm... | draw TYPE,WxH,DPI,BITS,OUT...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // patch takes files after its verb, not options (README.md).
    if (std::strcmp(argv[1], "patch") == 0) return PatchCommand(argc - 2, argv + 2);
    const auto it = special::Commands().find(argv[1]);
    if (it == special::Commands().end()) return Usage();
    special::Options options;
    std::string error;
    if (!options.Parse(argc, argv, 2, &error)) {
        std::fprintf(stderr, "special-paper: %s\n", error.c_str());
        return Usage();
    }
    // The folder whose "Lumetra.ini" the library reads (its own folder by default).
    if (options.Has("library-dir")) SetLibraryPathCache(options.Text("library-dir").c_str());
    // Comes after the folder is set, since the library reads its settings from there.
    if (InitializeLib(nullptr) != 0) {
        std::fprintf(stderr, "special-paper: InitializeLib failed\n");
        return 1;
    }
    // The code is held in rc so that TerminateLib runs after failed commands as well.
    const int rc = it->second.run(options);
    TerminateLib();
    return rc;
}
