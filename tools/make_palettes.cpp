// Writes the shipped palette collection "common.gkp" from the JASC palette
// sources listed in a collection file (lines "file|name|author").
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/palette_files.h"
#include "pictures/palette_import.h"

namespace {

// Cuts longer text and pads shorter text with spaces, so each name or author fills exactly
// kKPALTextBytes bytes.
std::string Field(std::string text) {
    text.resize(cvc::pictures::kKPALTextBytes, ' ');
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_palettes COLLECTION.txt OUTPUT.gkp\n");
        return 2;
    }
    const std::filesystem::path list = argv[1];
    std::ifstream in(list);
    std::string names, colours;
    std::int32_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto a = line.find('|');
        // If the first bar is missing, a + 1 wraps to 0 and this search fails too, so the check
        // below catches both cases. Any third bar stays in the author text.
        const auto b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            std::fprintf(stderr, "make_palettes: bad line: %s\n", line.c_str());
            return 1;
        }
        // Relative sources resolve against the collection file's folder, not the working
        // directory.
        const auto source = list.parent_path() / line.substr(0, a);
        auto read = cvc::pictures::ReadPaletteSource(cvc::pictures::PaletteSourceType::JASC, source);
        if (!read.palette) {
            std::fprintf(stderr, "make_palettes: %s: %s\n", source.c_str(), read.message.text.c_str());
            return 1;
        }
        // Texts and colours grow in separate buffers but in the same order, so entry i of one
        // belongs to entry i of the other.
        names += Field(line.substr(a + 1, b - a - 1)) + Field(line.substr(b + 1));
        colours.append(read.palette->begin(), read.palette->end());
        ++count;
    }
    std::string out(cvc::pictures::kGKPFMagic);
    out += static_cast<char>(cvc::pictures::kGKPFVersion);
    // Low byte first on any host: a count of 300 (0x12C) is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((count >> (8 * i)) & 0xFF);
    out += std::string(6, '\0');
    out += names + colours;
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing flushes buffered data, so the test below also sees late write errors.
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_palettes: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
