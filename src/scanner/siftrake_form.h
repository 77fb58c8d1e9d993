#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/options.h"
#include "foundation/prompter.h"
#include "scanner/scan_engine.h"

namespace cvc::scanner {

// The scanner window's three format lists. The scan reads the ticks by the
// items' places, which are those of the kinds.
enum class FormatList { Animations, Pictures, Sounds };
struct FormatItem {
    ScanKind kind;
    std::string_view description;  // shown when the item is clicked
};
std::span<const FormatItem> ItemsOf(FormatList list);
// The lists in the order their ticks are loaded and searched.
inline constexpr std::array<FormatList, 3> kTickOrder{FormatList::Pictures, FormatList::Sounds, FormatList::Animations};
// The item's text, which also names its setting (Sift_ + text).
std::string_view ItemText(ScanKind kind);
const foundation::Setting& TickSetting(ScanKind kind);
// The description of an item's text; empty for a text that is no item.
std::string_view DescriptionOf(std::string_view itemText);

// Settings of earlier versions under their current names: a value stored
// under Sift_LBM goes to Sift_IFF, one under Sift_WAV to Sift_WAVE, and the
// old values are deleted.
void MigrateKindSettings();
// Only "1" ticks an item; any other stored text leaves it unticked.
bool StoredTick(ScanKind kind);

// Whether a path names a file the scan may read, as the Search button and
// the size line see it. A path that names such a file that cannot be opened
// is Unreadable: the size line keeps what it showed.
struct SourceCheck {
    enum class State { Invalid, Valid, Unreadable };
    State state = State::Invalid;
    std::int64_t length = 0;
    const char* why = nullptr;  // the text key of the reason when not Valid
};
SourceCheck CheckSource(std::string_view text);
// The size line: the length and SFT102 ("0 octets" when not valid).
std::string SizeText(std::int64_t length);

// The SKF name proposed for a source: the source up to its last ".", then
// "skf"; none when the source holds no ".".
std::optional<std::string> ProposedSkfName(std::string_view source);
// The SKF name box after a change: the name of a file that exists already
// takes the extension ".skf".
std::string SkfNameAfterChange(std::string_view text);

// Check bytes per SKF entry: 2 to the power of the level when checks are on
// (level -1: none chosen), else 0.
int CheckLengthOf(bool checksOn, int level);

// The window's four status lines: a new line takes the first empty one, and
// when all four are taken the oldest drops out.
class StatusLines {
public:
    static constexpr std::size_t kShown = 4;  // the lines the box holds

    void Add(const std::string& line);
    void Clear() { lines_ = {}; }
    std::string Text() const;  // the taken lines, joined by line breaks

private:
    std::array<std::string, kShown> lines_;
};

// What the window's controls say when a scan starts.
struct SiftrakeForm {
    std::string source;
    KindSet kinds{};
    bool createSkf = false;
    std::string skfPath;
    int version = 1;
    std::string title, author, url;  // as typed (UTF-8)
    bool checksOn = false;
    int checkLevel = 1;
    MpegOptions mpeg;
};
// The SKF file's version, texts and checks as the window's controls start
// from the settings.
void LoadSkfChoices(SiftrakeForm& form);
// The scan's options: the form and the block length of the settings.
ScanOptions ScanOptionsOf(const SiftrakeForm& form);

// Before a scan: an SKF file that would be the source itself, or that cannot
// be made where it is named (with the system's reason), is refused; an
// existing one is replaced only after the user says so. False: no scan.
bool SkfTargetAccepted(const SiftrakeForm& form, foundation::Prompter& prompter);

// The messages at the end of a scan: the error box of a failed scan and the
// question whether to keep what was found.
foundation::Message ScanFailureMessage(const foundation::Error& error);
foundation::Message KeepFindingsQuestion();

}  // namespace cvc::scanner
