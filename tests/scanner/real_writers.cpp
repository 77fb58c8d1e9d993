#include "scanner/real_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "testkit/byte_writer.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;

struct Recipe {
    std::string name;
    K kind;
    std::string command;  // writes out.bin in the current folder
};

std::string Plasma(int seed, int width, int height) {
    return "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
           " plasma:fractal";
}

// What `command` writes to out.bin in `folder`; nothing when it fails.
std::string Run(const testkit::TempFolder& folder, const std::string& command) {
    const std::string line = "cd '" + folder.Path().string() + "' && rm -f out.bin && { " + command + "; }";
    if (std::system(line.c_str()) != 0) {
        ADD_FAILURE() << "the writer failed (scripts/deps installs it): " << command;
        return {};
    }
    std::string bytes = testkit::ReadFileBytes(folder / "out.bin");
    if (bytes.empty()) ADD_FAILURE() << "the writer wrote nothing: " << command;
    return bytes;
}

std::vector<WrittenFile> Made(const std::vector<Recipe>& recipes) {
    testkit::TempFolder folder;
    std::vector<WrittenFile> files;
    for (const Recipe& r : recipes)
        if (std::string bytes = Run(folder, r.command); !bytes.empty()) files.push_back({r.name, r.kind, std::move(bytes)});
    return files;
}

}  // namespace

const std::vector<WrittenFile>& RealWriterJpegs() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<Recipe> recipes;
        for (int seed = 1; seed <= 7; ++seed)
            recipes.push_back({"cjpeg -optimize -quality 40, seed " + std::to_string(seed), K::Jpeg,
                               Plasma(seed, 400, 300) + " ppm:- | cjpeg -optimize -quality 40 > out.bin"});
        recipes.push_back({"cjpeg -optimize -grayscale", K::Jpeg,
                           Plasma(8, 200, 150) + " ppm:- | cjpeg -optimize -grayscale -quality 60 > out.bin"});
        recipes.push_back({"cjpeg -optimize -progressive", K::Jpeg,
                           Plasma(9, 240, 160) + " ppm:- | cjpeg -optimize -progressive -quality 50 > out.bin"});
        recipes.push_back({"cjpeg -optimize -restart 2", K::Jpeg,
                           Plasma(10, 160, 120) + " ppm:- | cjpeg -optimize -restart 2 -quality 70 > out.bin"});
        for (int seed = 11; seed <= 14; ++seed)
            recipes.push_back({"convert -quality 45, seed " + std::to_string(seed), K::Jpeg,
                               Plasma(seed, 300, 200) + " -strip -quality 45 jpeg:out.bin"});
        recipes.push_back({"convert -sampling-factor 1x1 -quality 85", K::Jpeg,
                           Plasma(15, 120, 90) + " -strip -sampling-factor 1x1 -quality 85 jpeg:out.bin"});
        recipes.push_back({"convert -interlace JPEG", K::Jpeg,
                           Plasma(16, 200, 120) + " -strip -interlace JPEG -quality 60 jpeg:out.bin"});
        return Made(recipes);
    }();
    return files;
}

const std::vector<WrittenFile>& RealWriterPictures() {
    static const std::vector<WrittenFile> files = Made({
        {"convert PNG", K::Png, Plasma(21, 64, 48) + " -strip png:out.bin"},
        {"convert PNG, palette", K::Png, Plasma(22, 64, 48) + " -strip -colors 16 png8:out.bin"},
        {"convert GIF", K::Gif, Plasma(23, 64, 48) + " -colors 64 gif:out.bin"},
        {"convert BMP", K::Bmp, Plasma(24, 30, 20) + " bmp3:out.bin"},
        {"pamtogif", K::Gif, "convert netscape: ppm:- | pamtogif 2>/dev/null > out.bin"},
    });
    return files;
}

const std::vector<WrittenFile>& RealWriterVoiceFiles() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<Recipe> recipes;
        for (const int bits : {8, 16})
            for (const int channels : {1, 2})
                recipes.push_back({"sox, " + std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels", K::Voc,
                                   "sox -n -r 11025 -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
                                       " out.voc synth 0.1 sine 300 && mv out.voc out.bin"});
        return Made(recipes);
    }();
    return files;
}

std::string WrittenBy(const std::string& command) {
    testkit::TempFolder folder;
    return Run(folder, command);
}

}  // namespace cvc::scantest
