/*
 * Builds the partner file's name first and then looks it up in its folder, leaving `found` empty
 * when no file matches.
 */
#include "drivers/companion_file.h"

#include "foundation/data_dirs.h"

namespace cvc::drivers {

Companion FindCompanion(const std::filesystem::path& path, std::string_view extension) {
    Companion c;
    c.expected = path;
    c.expected.replace_extension(std::filesystem::path(std::string(extension)));
    std::filesystem::path folder = c.expected.parent_path();
    if (folder.empty()) folder = ".";
    if (auto hit = foundation::FindFileNoCase(folder, c.expected.filename().string())) {
        // A bare name was searched in "."; `found` stays bare as well.
        c.found = c.expected.has_parent_path() ? *hit : hit->filename();
    }
    return c;
}

}  // namespace cvc::drivers
