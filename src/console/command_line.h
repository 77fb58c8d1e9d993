#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "scanner/mpeg_options.h"
#include "scanner/scan_kinds.h"

namespace cvc::console {

enum class Command { Usage, Version, List, Extract, Scan, Cat, Test };

// What the words after the program's name ask for. Nothing is read or
// checked on the disk here: the commands do that, so that a wrong command
// line is told before any file is touched.
struct Invocation {
    Command command = Command::Usage;
    bool commandUsage = false;  // "COMMAND --help": that command's usage
    std::string input;          // the archive (list, extract, cat, test) or the source (scan)
    std::string folder;         // extract: the target folder
    std::vector<std::string> paths;  // extract, cat: the listed paths asked for (extract, none: every entry)
    bool keep = false;          // extract --keep: files already there stay
    std::optional<std::string> passwordFile;
    scanner::KindSet kinds{};
    scanner::MpegOptions mpeg;
    std::optional<std::string> skf;
    std::optional<std::string> extractTo;  // scan --extract
};

// A wrong command line: the text key of what is wrong and the word it is
// about (the Error's detail).
foundation::Result<Invocation> ParseCommandLine(const std::vector<std::string>& arguments);

// The kinds a --kinds value names, by the items' texts of the scanner
// window's lists, case not minding; the key and the word of the first that
// is none.
foundation::Result<scanner::KindSet> ParseKinds(std::string_view list);
// The MPEG audio layers ticked by a --mpeg-layers value, in the three versions.
foundation::Result<scanner::MpegOptions> ParseMpegLayers(std::string_view list);

// The password a --password-file holds: its first line, without its line
// end. None when that line is empty (no password: the entries are skipped,
// as after an empty answer in the window).
std::optional<std::string> PasswordOfFile(std::string_view bytes);

}  // namespace cvc::console
