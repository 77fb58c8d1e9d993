#pragma once
#include <functional>
#include <map>
#include <string>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

// A small archive of a format: a file in the root and, where the format has
// folders, one in a folder.
struct MinimalArchive {
    const char* fileName;  // a name its reader takes it under
    // Its bytes; an archive read with a companion file writes that file into
    // the folder under the name the archive's file name calls for.
    std::function<std::string(const TempFolder&)> bytes;
};

// One per built format, keyed by format tag. A new driver adds its archive here.
const std::map<std::string, MinimalArchive>& MinimalArchives();

}  // namespace cvc::testkit
