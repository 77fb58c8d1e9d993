/*
 * Turns what the scanner window holds into scan options and into the messages shown before and
 * after a scan. LoadSkfChoices fills a SiftrakeForm from the settings, and ScanOptionsOf turns the
 * filled form into ScanOptions. SkfTargetAccepted builds its trial run from that same function, so
 * a target is tested with the options the form describes. CheckSource judges a source path, and
 * the length it finds also goes into that trial. Apart from the lines in StatusLines and the
 * stored settings, nothing is kept between calls.
 */
#include "scanner/siftrake_form.h"

#include <filesystem>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::scanner {
namespace {

namespace settings = foundation::settings;
using K = ScanKind;

constexpr FormatItem kAnimations[] = {
    {K::Avi, "RIFF/AVI - Microsoft Audio Video Interchange"},
    {K::Bik, "BInK Video"},
    {K::Flic, "Autodesk Animator FLIC (.FLI) & EGI/DTA FLIC (.FLC)"},
    {K::Mov, "Apple QuickTime MOVie"},
};
constexpr FormatItem kPictures[] = {
    {K::Bmp, "Windows BitMaP"},
    {K::Emf, "Windows Enhanced MetaFile"},
    {K::Gif, "Graphic Interchange Format (version 87a/89a)"},
    {K::Iff, "Interchange File Format"},
    {K::Jpeg, "JPEG/JFIF"},
    {K::Png, "Portable Network Graphic"},
    {K::Wmf, "Windows MetaFile"},
};
constexpr FormatItem kSounds[] = {
    {K::Mod669, "UNIT 669 Module"},
    {K::It, "(!!!) Impulse Tracker Module (!!!)"},
    {K::Midi, "MIDI v1.0"},
    {K::Mpeg, "MPEG Audio (MP1/MP2/MP3)"},
    {K::S3m, "ScreamTracker 3 Module"},
    {K::Voc, "Creative VOiCe file"},
    {K::Wave, "RIFF/WAVE"},
    {K::Xm, "eXtended Module (Fast Tracker 2)"},
};

// A stored old value replaces whatever the new name holds, while an empty one leaves both settings
// as they are.
void MoveSetting(const foundation::Setting& from, const foundation::Setting& to) {
    const std::string value = from.Text();
    if (value.empty()) return;
    // Written before the old one is deleted, so a stop between the two leaves the value under both
    // names rather than under none.
    to.Write(value);
    from.Delete();
}

// The headline says that nothing was created and nothing scanned; below it
// our own reason in the user's language, or the path and what the system said.
foundation::Message NotCreated(const std::string& path, const foundation::Error& why) {
    foundation::Message m;
    m.key = "SFT306";
    m.icon = foundation::Icon::Warning;
    m.path = path;
    // Only one of the two is filled: detail for a reason known by its key, reason for words that
    // came with the error.
    if (why.detail.empty()) m.detail = "\r\n\r\n" + foundation::GetLanguageText(why.key);
    else m.reason = why.detail;
    return m;
}

}  // namespace

// The spans point at the constant tables above, so they stay valid for the whole run.
std::span<const FormatItem> ItemsOf(FormatList list) {
    switch (list) {
        case FormatList::Animations: return kAnimations;
        case FormatList::Pictures: return kPictures;
        case FormatList::Sounds: return kSounds;
    }
    return {};
}

std::string_view ItemText(ScanKind kind) { return InfoOf(kind).listText; }

// The setting is found by place, not by name, so settings::SiftKinds must keep the order that
// KindIndex counts in.
const foundation::Setting& TickSetting(ScanKind kind) { return settings::SiftKinds[KindIndex(kind)]; }

std::string_view DescriptionOf(std::string_view itemText) {
    for (FormatList list : kTickOrder)
        for (const FormatItem& item : ItemsOf(list))
            if (ItemText(item.kind) == itemText) return item.description;
    return {};
}

// Has to run before StoredTick is asked about Iff or Wave, or a tick stored under an old name is
// missed.
void MigrateKindSettings() {
    MoveSetting(settings::Sift_LBM, TickSetting(K::Iff));
    MoveSetting(settings::Sift_WAV, TickSetting(K::Wave));
}

bool StoredTick(ScanKind kind) { return TickSetting(kind).Text() == "1"; }

SourceCheck CheckSource(std::string_view text) {
    SourceCheck check;
    // Returns a copy of check as it stands at that moment, so a state other than Invalid has to be
    // set before the call. The length is still 0 in every refusal.
    const auto refused = [&check](const char* why) {
        check.why = why;
        return check;
    };
    if (text.empty()) return refused("SFT350");
    const std::filesystem::path path{std::string(text)};
    std::error_code ec;
    // A folder on the way that may not be looked into hides the file: it
    // cannot be read, which does not say it is not there.
    if (!std::filesystem::exists(path, ec))
        return refused(ec == std::errc::permission_denied ? "SFT354" : "SFT351");
    // The text is not empty here, so back() is defined. A name that ends in either kind of slash
    // is taken for a folder by its text alone.
    const char last = text.back();
    if (last == '\\' || last == '/' || !std::filesystem::is_regular_file(path, ec)) return refused("SFT352");
    // Hidden files are not offered, as the platform's file search hides them.
    if (path.filename().string().starts_with('.')) return refused("SFT353");
    // The tests above do not show that the file may be read; only opening it does, and the open
    // file also gives the length.
    auto opened = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!opened) {
        check.state = SourceCheck::State::Unreadable;
        return refused("SFT354");
    }
    check.state = SourceCheck::State::Valid;
    check.length = opened->Size();
    return check;
}

std::string SizeText(std::int64_t length) { return std::to_string(length) + " " + foundation::GetLanguageText("SFT102"); }

// The last dot stays in the name: in "music.old.wav" it is at 9, so the first 10 characters are
// kept and the result is "music.old.skf".
std::optional<std::string> ProposedSkfName(std::string_view source) {
    const auto dot = source.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return std::string(source.substr(0, dot + 1)) + "skf";
}

// A name that is no existing file, such as one still being typed, comes back unchanged. An
// existing "take.wav" becomes "take.skf", and "take.skf" stays as it is, so applying this twice
// does no more than once.
std::string SkfNameAfterChange(std::string_view text) {
    std::error_code ec;
    if (text.empty() || !std::filesystem::is_regular_file(std::filesystem::path{std::string(text)}, ec))
        return std::string(text);
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, dot)) + ".skf";
}

// Levels 0 to 4 give 1, 2, 4, 8 and 16 bytes. The range test also keeps a negative level, such as
// -1, from reaching the shift, where it would be undefined.
int CheckLengthOf(bool checksOn, int level) {
    if (!checksOn || level < 0 || level > 4) return 0;
    return 1 << level;
}

// An empty string marks a free slot, so adding an empty line while a slot is free changes nothing.
void StatusLines::Add(const std::string& line) {
    for (std::string& slot : lines_)
        if (slot.empty()) {
            slot = line;
            return;
        }
    // With a, b, c, d taken, adding e leaves b, c, d, e. The last slot has been moved from by then
    // and is assigned anew.
    for (std::size_t i = 0; i + 1 < lines_.size(); ++i) lines_[i] = std::move(lines_[i + 1]);
    lines_.back() = line;
}

std::string StatusLines::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        if (line.empty()) continue;
        // The break goes before every line but the first, so the text neither starts nor ends with
        // one.
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

void LoadSkfChoices(SiftrakeForm& form) {
    const std::int64_t version = settings::SKFi_Version.Number();
    // Any stored number other than 1 or 2 becomes version 0.
    form.version = version == 2 ? 2 : version == 1 ? 1 : 0;
    form.title = settings::SKFi_Info_Title.Text();
    form.author = settings::SKFi_Info_Author.Text();
    form.url = settings::SKFi_Info_URL.Text();
    // A tick box shows 1 ticked and 2 grey; both count as on.
    const std::int64_t checks = settings::SKFi_Sec.Number();
    form.checksOn = checks == 1 || checks == 2;
    const std::int64_t level = settings::SKFi_SecLvl.Number();
    // Level -1 is kept as "none chosen", and CheckLengthOf turns it into 0 bytes. Anything outside
    // -1 to 4 becomes 1, so the cast to int loses nothing.
    form.checkLevel = level >= -1 && level <= 4 ? static_cast<int>(level) : 1;
}

ScanOptions ScanOptionsOf(const SiftrakeForm& form) {
    ScanOptions o;
    o.source = form.source;
    o.kinds = form.kinds;
    o.bufferLength = LoadScanSettings().bufferLength;
    o.mpeg = form.mpeg;
    // Without createSkf the skf option stays unset, so it may be dereferenced only after createSkf
    // has been tested, as SkfTargetAccepted does.
    if (form.createSkf) {
        SkfOptions skf;
        skf.path = form.skfPath;
        skf.version = form.version < 0 || form.version > 2 ? 0 : form.version;
        // Only version 2 takes the texts and the checks; for the others these fields keep the
        // defaults of SkfOptions, whatever the form holds.
        if (skf.version == 2) {
            skf.title = form.title;
            skf.author = form.author;
            skf.url = form.url;
            skf.checkLength = CheckLengthOf(form.checksOn, form.checkLevel);
        }
        o.skf = std::move(skf);
    }
    return o;
}

bool SkfTargetAccepted(const SiftrakeForm& form, foundation::Prompter& prompter) {
    if (!form.createSkf) return true;
    const std::filesystem::path target{form.skfPath};
    if (form.skfPath.empty()) {
        prompter.Show(NotCreated({}, foundation::Error{"SFT311", ""}));
        return false;
    }
    // Made now the way the scan will make it, and dropped: a folder that
    // cannot take the file is told while the open archive is still shown.
    const ScanOptions options = ScanOptionsOf(form);
    // A source that is not Valid has length 0 here. The probe lives until the end of this if
    // statement, so it is gone before the question below is asked.
    if (auto probe = SkfWriter::Create(*options.skf, options.source, CheckSource(form.source).length); !probe) {
        prompter.Show(NotCreated(form.skfPath, probe.error()));
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) return true;
    foundation::Message question;
    question.text = foundation::GetLanguageText("CRE903") + "\r\n\r\n" + form.skfPath + "\r\n\r\n" +
                    foundation::GetLanguageText("CRE904");
    question.icon = foundation::Icon::Question;
    question.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("CRE905");
    return prompter.Ask(question, foundation::Buttons::YesNo) == foundation::Answer::Yes;
}

foundation::Message ScanFailureMessage(const foundation::Error& error) {
    foundation::Message m;
    m.key = "ERR001";
    m.icon = foundation::Icon::Warning;
    // A keyed failure opens with its text in the user's language; the detail
    // (a path, what the system said) follows it.
    std::string why = error.detail;
    // With key ERR001 and a detail, the detail stands alone, as the headline already has that
    // key's text. Another key with a detail gives its text, a break and the detail; an empty
    // detail gives the key's text alone.
    if (why.empty() || (!error.key.empty() && error.key != "ERR001"))
        why = foundation::GetLanguageText(error.key) + (why.empty() ? "" : "\r\n" + why);
    m.detail = "\r\n\r\nModule: SIFT\\Search\r\n\r\n" + why;
    return m;
}

foundation::Message KeepFindingsQuestion() {
    foundation::Message m;
    m.key = "ERR802";
    m.icon = foundation::Icon::Warning;
    return m;
}

}  // namespace cvc::scanner
