#pragma once
// Files made at test time by the writers scripts/deps installs: cjpeg (of
// libjpeg-turbo), ImageMagick's convert and netpbm's pamtogif, from plasma
// fractals of fixed seeds and convert's built-in pictures, and sox, from
// its own tones, so that each run scans the same files.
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

// Pictures of every other kind convert writes: PNG, GIF, BMP; and a GIF of
// netpbm's pamtogif.
const std::vector<WrittenFile>& RealWriterPictures();

// Voice files of sox, each layout it writes: 8-bit mono (a sound block),
// 8-bit stereo (an extended block, then the sound), 16-bit mono and stereo
// (the newer sound block).
const std::vector<WrittenFile>& RealWriterVoiceFiles();

// The bytes that `command`, run in a folder of its own, writes to out.bin
// there; a failure when it fails.
std::string WrittenBy(const std::string& command);

}  // namespace cvc::scantest
