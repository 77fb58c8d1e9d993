#pragma once
// Files made at test time by the writers scripts/deps installs: cjpeg (of
// libjpeg-turbo) and ImageMagick's convert, from plasma fractals of fixed
// seeds, so that each run scans the same pictures.
#include <string>
#include <vector>

#include "scanner/scan_kinds.h"

namespace cvc::scantest {

struct WrittenFile {
    std::string name;  // the writer and its options
    scanner::ScanKind kind;
    std::string bytes;
};

// JFIF pictures of cjpeg -optimize (baseline, grey, progressive, with
// restart markers) and of convert (its own tables, 4:4:4, progressive):
// nearly every picture carries tables of its own, and pictures of one
// writer share some.
const std::vector<WrittenFile>& RealWriterJpegs();

// Pictures of every other kind convert writes: PNG, GIF, BMP.
const std::vector<WrittenFile>& RealWriterPictures();

}  // namespace cvc::scantest
