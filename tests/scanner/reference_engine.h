#pragma once
#include <filesystem>
#include <vector>

#include "scanner/detectors/detectors.h"

namespace cvc::scantest {

// The block-and-pass scan done the slow way, step by step: blocks of N bytes
// followed by the 3 bytes a signature starting in the block may reach into,
// every pass searching the whole block text afresh for each signature, the
// taken signature overwritten with zero bytes (which the next block keeps).
// One candidate is examined per pass: the earliest that starts in the block
// (detector order at one position). A file that runs past the end of the
// source, or whose walk was cut short, waits and ends where the next
// accepted one starts; the scan goes on after what its walk vouched for. A
// file that starts before the end of one found first takes its place.
std::vector<scanner::Detection> ReferenceScan(const std::filesystem::path& source, const scanner::KindSet& kinds,
                                              std::int64_t blockLength, const scanner::MpegOptions& mpeg);

}  // namespace cvc::scantest
