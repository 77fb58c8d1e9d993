// What the result-file reader's tests share: a source's bytes, an opening with its prompter and progress, the listed names.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "foundation/prompter.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/skf_reader.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/skf_builder.h"

namespace cvc::scantest {

using drivers::OpenOutcome;
using foundation::Answer;
using testkit::BuildSkf;
using testkit::SkfSpec;
using testkit::TempFolder;

// Byte i is 'a' + i % 26, so a slice shows where it was cut; places 26 bytes apart look the same.
inline std::string Counting(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// One opening and what it showed. The outcome starts as a refusal, so an Opened that was not used
// reads as failed. Queue the prompter's answers and files before Open.
struct Opened {
    OpenOutcome outcome{drivers::Refusal{}};
    testkit::RecordingPrompter prompter;
    testkit::RecordingProgress progress;
};

// The request points into o, so its prompter records the questions of this opening.
inline void Open(Opened& o, const std::filesystem::path& skf) {
    o.outcome = scanner::OpenSKF(drivers::OpenRequest{skf, &o.progress, &o.prompter});
}

// Keeps the order of the entries, which the tests compare.
inline std::vector<std::string> Names(const drivers::OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

}  // namespace cvc::scantest
