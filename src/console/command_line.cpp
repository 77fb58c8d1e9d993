/*
 * Turns the program's arguments into an Invocation, or into an error code with the word or name at
 * fault. ParseCommandLine takes the command from the first argument and sorts the rest into
 * operands and options, which may be mixed. TakesValue checks an option against the command, and
 * ApplyOption stores its value, using ParseKinds and ParseMpegLayers for lists. Operands get their
 * roles only after the last word is read, when their number is known.
 */
#include "console/command_line.h"

#include "foundation/common.h"

namespace cvc::console {

using foundation::Error;

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foundation::UpperByte(a[i]) != foundation::UpperByte(b[i])) return false;
    return true;
}

// The items are views into `list`, which must outlive them. Empty items are dropped, so "jpeg,,
// png," gives "jpeg" and "png", and a list of commas alone gives nothing, which the callers report
// as a missing value.
std::vector<std::string_view> Items(std::string_view list) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        // Without a further comma npos itself is the count, which takes the rest of the list.
        std::string_view item = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // "jpeg, png" as a shell user types a list.
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

// One row for each pair of option and command, so an option known to three commands has three
// rows.
struct OptionSpec {
    std::string_view name;
    Command command;
};

// The options that take a value, by the command that knows them.
constexpr OptionSpec kValueOptions[] = {
    {"--password-file", Command::Extract}, {"--kinds", Command::Scan}, {"--mpeg-layers", Command::Scan},
    {"--skf", Command::Scan},              {"--extract", Command::Scan}, {"--password-file", Command::Cat},
    {"--password-file", Command::Test},
};

bool TakesValue(std::string_view name, Command command) {
    for (const OptionSpec& spec : kValueOptions)
        if (spec.name == name && spec.command == command) return true;
    return false;
}

// Expects a name that TakesValue has accepted. A repeated option replaces its earlier value. An
// empty value is refused at the end; for the two list options their parsers have already returned
// the same code.
foundation::Status ApplyOption(Invocation& call, std::string_view name, const std::string& value) {
    if (name == "--password-file") {
        call.passwordFile = value;
    } else if (name == "--kinds") {
        auto kinds = ParseKinds(value);
        if (!kinds) return kinds.error();
        call.kinds = *kinds;
    } else if (name == "--mpeg-layers") {
        auto mpeg = ParseMpegLayers(value);
        if (!mpeg) return mpeg.error();
        call.mpeg = *mpeg;
    } else if (name == "--skf") {
        call.skf = value;
    } else if (name == "--extract") {
        call.extractTo = value;
    }
    if (value.empty()) return Error{"CLI003", std::string(name)};
    return foundation::Status::Ok();
}

}  // namespace

// Starts with every kind off, so the result replaces the full set a scan begins with. The inner
// loop runs on after a match, so kinds that share a list text are all switched on.
foundation::Result<scanner::KindSet> ParseKinds(std::string_view list) {
    scanner::KindSet kinds{};
    bool any = false;
    for (std::string_view item : Items(list)) {
        bool known = false;
        for (std::size_t k = 0; k < scanner::kKindCount; ++k) {
            if (!SameLetters(item, scanner::InfoOf(static_cast<scanner::ScanKind>(k)).listText)) continue;
            kinds[k] = true;
            known = true;
        }
        if (!known) return Error{"CLI006", std::string(item)};
        any = true;
    }
    if (!any) return Error{"CLI003", "--kinds"};
    return kinds;
}

foundation::Result<scanner::MpegOptions> ParseMpegLayers(std::string_view list) {
    scanner::MpegOptions mpeg;
    // All layers are cleared first so that only the listed ones count: "1,3" leaves {1, 0, 1} in
    // each version.
    for (auto& version : mpeg.layers) version = {0, 0, 0};
    bool any = false;
    for (std::string_view item : Items(list)) {
        if (item.size() != 1 || item[0] < '1' || item[0] > '3') return Error{"CLI007", std::string(item)};
        for (auto& version : mpeg.layers) version[static_cast<std::size_t>(item[0] - '1')] = 1;
        any = true;
    }
    if (!any) return Error{"CLI003", "--mpeg-layers"};
    return mpeg;
}

// Takes the first line without its LF or CRLF: "abc\r\nxyz" gives "abc". Blanks are kept as part
// of the password. An empty first line gives nullopt even if more lines follow.
std::optional<std::string> PasswordOfFile(std::string_view bytes) {
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    return std::string(line);
}

foundation::Result<Invocation> ParseCommandLine(const std::vector<std::string>& arguments) {
    Invocation call;
    if (arguments.empty()) return Error{"CLI009", ""};
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h") return call;
    if (first == "--version" || first == "-V") {
        call.command = Command::Version;
        return call;
    }
    if (first == "list") call.command = Command::List;
    else if (first == "extract") call.command = Command::Extract;
    else if (first == "scan") call.command = Command::Scan;
    else if (first == "cat") call.command = Command::Cat;
    else if (first == "test") call.command = Command::Test;
    else return Error{first.starts_with('-') ? "CLI002" : "CLI001", first};
    // Has to come before the options are read, so that --kinds can replace the full set.
    if (call.command == Command::Scan) call.kinds.fill(true);

    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A lone "-" is an operand, and so is every word after "--", whatever it starts with.
        if (optionsEnd || !word.starts_with('-') || word == "-") {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        // Help ends the parse at once, so later words and missing operands are not checked; an
        // error in an earlier word is still returned first.
        if (word == "--help" || word == "-h") {
            call.commandUsage = true;
            return call;
        }
        // Only the bare word matches. "--keep=1" falls through to TakesValue and is refused with
        // CLI002.
        if (word == "--keep" && call.command == Command::Extract) {
            call.keep = true;
            continue;
        }
        const auto equals = word.find('=');
        // The first '=' splits the word, so "--extract=a=b" has the value "a=b".
        const std::string name = word.substr(0, equals);
        if (!TakesValue(name, call.command)) return Error{"CLI002", name};
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next word is the value whatever it looks like, a leading dash included; the
            // increment keeps the loop from reading it again.
            value = arguments[++i];
        } else {
            return Error{"CLI003", name};
        }
        if (foundation::Status s = ApplyOption(call, name, value); !s) return s.error();
    }

    const std::size_t needed = call.command == Command::Extract || call.command == Command::Cat ? 2 : 1;
    if (operands.size() < needed) {
        // Names the first operand that is missing: "cat" alone lacks ARCHIVE, and "cat x" lacks
        // PATH.
        const char* missing = call.command == Command::Scan ? "SOURCE"
                              : operands.empty()            ? "ARCHIVE"
                              : call.command == Command::Cat ? "PATH"
                                                             : "DIR";
        return Error{"CLI004", missing};
    }
    call.input = operands[0];
    if (call.command == Command::Extract) {
        call.folder = operands[1];
        // May be empty for extract, while cat has at least one path by the count above.
        call.paths.assign(operands.begin() + 2, operands.end());
    } else if (call.command == Command::Cat) {
        call.paths.assign(operands.begin() + 1, operands.end());
    } else if (operands.size() > 1) {
        return Error{"CLI005", operands[1]};
    }
    // An empty word names no file and no path: most often a variable of a
    // script that was not set.
    for (std::size_t k = 0; k < operands.size(); ++k) {
        // Position and command tell the role: an empty second operand is DIR for extract and PATH
        // for cat. The other commands have been held to one operand by now.
        if (!operands[k].empty()) continue;
        const char* which = k == 0 ? (call.command == Command::Scan ? "SOURCE" : "ARCHIVE")
                            : k == 1 && call.command == Command::Extract ? "DIR"
                                                                         : "PATH";
        return Error{"CLI301", which};
    }
    return call;
}

}  // namespace cvc::console
