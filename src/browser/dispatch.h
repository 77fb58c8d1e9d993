#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/open_archive.h"
#include "drivers/driver.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::browser {

// The dispatch rows live in the format table; the browser keeps the policy.
using drivers::ExtensionRow;
using drivers::ExtensionTable;
using drivers::FallbackRow;
using drivers::FallbackTable;
using drivers::FindExtensionRow;
using drivers::HubRow;
using drivers::HubTable;
using drivers::MagicTest;
using drivers::RootListing;
using drivers::Signature;

// The first bytes of a file and its length, read once per dispatch.
constexpr std::size_t kHeadLength = 36;
struct FileHead {
    std::string bytes;
    std::int64_t length = 0;
};

// The text after the last "." of the path, upper-cased; the whole path
// upper-cased when it holds no ".".
std::string ExtensionOf(const std::string& path);

// Which open procedure the dispatch by extension calls for a file with this
// head. An empty procedure: nothing is called.
struct OpenChoice {
    std::string procedure;
    RootListing listing = RootListing::None;
    std::string hub;  // the hub that chose, when the extension names one
};
OpenChoice ChooseOpenProc(std::string_view extension, const FileHead& head);
OpenChoice ChooseHubProc(std::string_view hub, const FileHead& head);

// The separator of a root listing after an open, or none.
std::optional<char> ListingSeparator(RootListing listing, const OpenArchive* archive);

using OpenFunction = std::function<drivers::OpenOutcome(const drivers::OpenRequest&)>;
using DriverLookup = std::function<OpenFunction(std::string_view)>;

struct DispatchContext {
    foundation::Progress* progress = nullptr;  // null: no progress shown
    foundation::Prompter* prompter = nullptr;  // shows the drivers' messages and answers their questions
    DriverLookup lookup;                       // empty: the driver registry
};

// What one open procedure call (or the choice not to call one) gave.
struct OpenStep {
    std::string procedure;  // empty: nothing was called
    std::optional<OpenArchive> archive;
    std::optional<char> listing;  // the root listing that follows, if any
    bool skipFallback = false;
    bool spoke = false;  // the procedure refused with a message: `refusal`
    drivers::Refusal refusal;
};

// Calls `procedure` (a name with no registered driver takes nothing). Its
// refusal message is kept in the step: OpenHub shows it once no other
// reader opened the file.
OpenStep CallOpenProcedure(const std::string& procedure, RootListing listing, const std::string& path,
                           const DispatchContext& context);

// The box for a path that names no file that can be opened (missing, a
// folder, or behind a folder that may not be searched), or nothing.
std::optional<foundation::Message> PathRefusal(const std::string& path);

// What the dispatch leaves for the window.
struct DispatchOutcome {
    std::optional<OpenArchive> archive;  // the archive to apply; none: nothing opened
    std::optional<char> rootListing;     // list the root with this separator (empty list when nothing opened)
    bool missing = false;                // the file could not be opened at all (its box was shown)
    bool skipFallback = false;
    bool scanner = false;                // hand the path to the scanner window (ElseSift)
    std::vector<std::string> called;     // open procedures called, in order
};

// The one road from a path to an open archive: existence test, dispatch by
// extension (through the hubs for the shared extensions), then the fallbacks
// ElseOpen and ElseSift. The caller has closed the previous archive.
DispatchOutcome OpenHub(const std::string& path, const std::string& extension, const DispatchContext& context);

}  // namespace cvc::browser
