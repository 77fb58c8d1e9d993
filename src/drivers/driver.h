#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "browser/open_archive.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::drivers {

using browser::DriverInfo;
using browser::FolderNode;
using browser::OpenArchive;
using foundation::ArchiveEntry;

struct OpenRequest {
    std::filesystem::path path;
    foundation::Progress* progress = nullptr;  // never null once the dispatcher calls
    foundation::Prompter* prompter = nullptr;  // may be null: no questions can be asked
};

// A file the driver did not open. An empty message key and text means the
// driver has nothing to show. `skipFallback` keeps the dispatcher from trying
// the signature dispatcher and the scanner after this driver's own message;
// `recognised` says that the driver knew the file's signature.
struct Refusal {
    foundation::Message message;
    bool skipFallback = false;
    bool recognised = false;
};

class OpenOutcome {
public:
    OpenOutcome(OpenArchive archive) : state_(std::move(archive)) {}
    OpenOutcome(Refusal refusal) : state_(std::move(refusal)) {}
    bool ok() const { return state_.index() == 0; }
    OpenArchive& archive() { return std::get<0>(state_); }
    const Refusal& refusal() const { return std::get<1>(state_); }

private:
    std::variant<OpenArchive, Refusal> state_;
};

using OpenProc = OpenOutcome (*)(const OpenRequest&);

// Open procedures register under their names ("OpenQPACK"); the dispatch
// table reaches them through these names.
void RegisterDriver(const std::string& openProcName, OpenProc proc);
OpenProc FindDriver(std::string_view openProcName);
std::vector<std::string> RegisteredDrivers();

struct DriverRegistrar {
    DriverRegistrar(const char* name, OpenProc proc) { RegisterDriver(name, proc); }
};

#define CVC_REGISTER_DRIVER(NAME, PROC) \
    static const ::cvc::drivers::DriverRegistrar cvc_driver_registrar_##NAME(#NAME, PROC)

// --- Steps every open procedure shares ---

Refusal Refuse(const std::string& key, const std::filesystem::path& path,
               foundation::Icon icon = foundation::Icon::Warning, bool recognised = false);

// Opens the archive's file (for reading and writing when allowed); a missing
// file gives the ERR201 refusal.
std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenDataFile(const std::filesystem::path& path);

// The archive value after the header checks: file, path, tag, root node.
OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         std::string formatTag, std::string rootIconKey, char separator);

// The last steps: sort and build the tree when the format has folders,
// progress to 100, panels (entry count and total size) and the driver info.
void FinishArchive(OpenArchive& archive, const OpenRequest& request, DriverInfo info);

// Builds the folder tree of entries sorted by name. With `upperCaseKeys`
// folder keys are upper-cased, so that folders differing only in case share
// one node (the node's text keeps the first spelling met).
std::vector<FolderNode> BuildFolderTree(const std::vector<ArchiveEntry>& entries, char separator,
                                        foundation::Progress* progress = nullptr, bool upperCaseKeys = false);

// The part of a path after its last separator.
std::string FileNameOf(const std::filesystem::path& path);

}  // namespace cvc::drivers
