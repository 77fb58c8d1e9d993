#pragma once
#include <string>

#include "drivers/driver.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

// Saves a byte-built archive under `file` in `dir` and opens it through the
// registered open procedure `proc`.
inline cvc::drivers::OpenOutcome OpenFixture(const char* proc, const cvc::testkit::TempFolder& dir,
                                             const cvc::testkit::ByteWriter& w, const std::string& file) {
    w.Save(dir / file);
    cvc::testkit::RecordingProgress progress;
    return cvc::drivers::FindDriver(proc)(cvc::drivers::OpenRequest{dir / file, &progress, nullptr});
}
