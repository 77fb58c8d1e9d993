#include "scanner/skf_rename.h"

#include <string>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/safe_path.h"
#include "foundation/texts.h"
#include "foundation/typed_name.h"
#include "scanner/scan_kinds.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {
namespace {

constexpr std::size_t kNameField = 32;
constexpr std::uint8_t kOwnNameType = 199;
constexpr std::int64_t kVersionOffset = 5;
constexpr std::int64_t kSourceSizeOffset = 104;
constexpr std::int64_t kCountOffset = 110;

struct SplitName {
    std::string_view head;
    std::string_view tail;
};

SplitName Split(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::int32_t I32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

foundation::Message Refused(const char* key, const std::filesystem::path& path) {
    foundation::Message m;
    m.key = key;
    m.path = path.string();
    m.icon = foundation::Icon::Warning;
    return m;
}

// The headline says what was not done, the line under it why; `about` is
// the SKF file or the refused name.
foundation::Message NotRenamed(const std::string& reason, const std::string& about) {
    foundation::Message m = Refused("REN950", about);
    m.detail = reason;
    return m;
}

// Whether the list shows the entry as `listed`: as the reader names it or,
// after the scan that wrote the file, as the scan named the finding before
// the writer cut its name to the field.
bool ListedAs(std::string_view field, std::uint8_t type, std::string_view listed) {
    if (ListedSkfName(field, type, 1) == listed) return true;
    if (TypeOfName(listed) != type) return false;
    const SplitName split = Split(listed);
    const std::string_view stored = type == kOwnNameType && !split.tail.empty() ? listed : split.head;
    return stored.size() > kNameField &&
           foundation::StoredEntryName(stored.substr(0, kNameField)) == foundation::StoredEntryName(field);
}

// What a typed name (trimmed, Windows-1252) becomes in the file.
struct StoredForm {
    std::string name;  // before the field's padding
    std::uint8_t type;
};

// The extension of a known type becomes the type code and the rest the name;
// any other name is kept whole. A name without an extension is split at its
// last dot all the same, which drops a dot at its end.
StoredForm StoredFormOf(std::string_view name) {
    const std::uint8_t type = TypeOfName(name);
    const SplitName split = Split(name);
    if (type != kOwnNameType || split.tail.empty()) return {std::string(split.head), type};
    return {std::string(name), type};
}

// Whether the list shows `listed` for the typed `name`: the same bytes, or
// for a known type the extension written as the type's own, in lower case.
bool ListsAsTyped(std::string_view listed, std::string_view name, const StoredForm& stored) {
    if (listed == name) return true;
    if (stored.type == kOwnNameType || !name.starts_with(stored.name) || !listed.starts_with(stored.name)) return false;
    return foundation::UpperBytes(std::string(listed.substr(stored.name.size()))) ==
           foundation::UpperBytes(std::string(name.substr(stored.name.size())));
}

// Why the name typed (trimmed, UTF-8) cannot be the entry's name so that the
// list shows it as typed and the entry is extracted under it; none when it
// can. Each reason says what is wrong with the name as it was typed.
std::optional<foundation::Message> NameRefusal(const std::string& name, const std::filesystem::path& skfPath) {
    auto reason = [](const char* key) { return foundation::GetLanguageText(key); };
    if (name.empty()) return NotRenamed(reason("REN951"), skfPath.string());
    if (const std::string missing = foundation::UnstorableCharacters(name); !missing.empty())
        return NotRenamed(reason("REN953") + " " + missing, name);
    // Extraction would split the name into folders at either separator.
    if (name.find_first_of("/\\") != std::string::npos) return NotRenamed(reason("REN956"), name);
    if (foundation::NamesNoFile(name)) return NotRenamed(reason("REN954"), skfPath.string());
    const std::string inCodePage = foundation::Utf8ToCp1252(name);
    const StoredForm stored = StoredFormOf(inCodePage);
    const bool knownType = stored.type != kOwnNameType;
    if (knownType && foundation::TrimTypedName(stored.name).empty()) return NotRenamed(reason("REN957"), name);
    if (inCodePage.back() == '.') return NotRenamed(reason("REN958"), name);
    // The field is padded with blanks, which the reader takes off again.
    if (knownType && foundation::TrimTypedName(stored.name) != stored.name) return NotRenamed(reason("REN959"), name);
    if (stored.name.size() > kNameField) return NotRenamed(reason("REN952"), name);
    const std::string listed = ListedSkfName(stored.name, stored.type, 1);
    if (!ListsAsTyped(listed, inCodePage, stored))
        return NotRenamed(reason("REN960") + " " + foundation::Cp1252ToUtf8(listed), name);
    // Extraction drops a drive prefix ("c:") and turns control characters
    // into "_": the entry would land on disk under another name.
    if (const std::string written = foundation::SafeRelativeName(listed); written != foundation::Cp1252ToUtf8(listed))
        return NotRenamed(reason("REN961") + " " + written, name);
    return std::nullopt;
}

}  // namespace

std::uint8_t TypeOfName(std::string_view name) {
    const std::string tail = foundation::UpperBytes(std::string(Split(name).tail));
    if (tail.empty()) return kOwnNameType;
    for (int code = 0; code < 256; ++code) {
        const std::string_view extension = ExtensionOfType(static_cast<std::uint8_t>(code));
        if (code == kOwnNameType || extension == ".---") continue;
        if (foundation::UpperBytes(std::string(extension.substr(1))) == tail) return static_cast<std::uint8_t>(code);
    }
    return kOwnNameType;
}

SkfRenameOutcome RenameSKFEntry(const std::filesystem::path& skfPath, std::string_view typed, std::string_view oldName,
                                std::int64_t size, std::int64_t offset) {
    SkfRenameOutcome outcome{std::string(oldName), std::nullopt};
    auto refuse = [&outcome](foundation::Message m) {
        outcome.refused = std::move(m);
        return outcome;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(skfPath, ec)) return refuse(Refused("ERR201", skfPath));
    auto opened = foundation::BinaryFile::Open(skfPath, foundation::BinaryFile::Mode::Read);
    if (!opened) return refuse(Refused("ERR201", skfPath));
    auto read = opened->ReadRange(0, opened->Size());
    opened->Close();
    if (!read) return refuse(Refused("ERR201", skfPath));
    std::string bytes = std::move(read.value());
    if (bytes.size() < static_cast<std::size_t>(kSkfHeaderBytes) || bytes.compare(0, kSkfMagic.size(), kSkfMagic) != 0 ||
        static_cast<std::uint8_t>(bytes[kVersionOffset]) > 1)
        return refuse(Refused("ERR306", skfPath));
    if (bytes[kVersionOffset] == 0) return outcome;

    // An entry matches when the list shows it as the renamed finding: its
    // name and place as the reader lists them. The count bounds the search,
    // and so does the file.
    const std::int64_t sourceSize = I32At(bytes, kSourceSizeOffset);
    const std::int64_t entryBytes = SkfEntryBytes(1);
    const std::int64_t count = I32At(bytes, kCountOffset);
    const std::int64_t fits = (static_cast<std::int64_t>(bytes.size()) - kSkfHeaderBytes) / entryBytes;
    std::vector<std::size_t> matches;
    for (std::int64_t i = 0; i < count && i < fits; ++i) {
        const auto at = static_cast<std::size_t>(kSkfHeaderBytes + i * entryBytes);
        const auto type = static_cast<std::uint8_t>(bytes[at + kNameField]);
        const std::int64_t storedOffset = I32At(bytes, at + kNameField + 1);
        std::int64_t listedSize = I32At(bytes, at + kNameField + 5);
        // The reader lists a finding that runs past the end of the source
        // as far as the source goes.
        if (storedOffset >= 1 && listedSize > sourceSize - (storedOffset - 1)) listedSize = sourceSize - (storedOffset - 1);
        if (storedOffset == offset + 1 && listedSize == size &&
            ListedAs(std::string_view(bytes).substr(at, kNameField), type, oldName))
            matches.push_back(at);
    }
    // A finding that keeps its name is listed, once the file is opened again,
    // as the reader names it, which after a scan may be shorter.
    if (!matches.empty()) {
        outcome.listed = ListedSkfName(std::string_view(bytes).substr(matches.front(), kNameField),
                                       static_cast<std::uint8_t>(bytes[matches.front() + kNameField]), 1);
    }

    // Nothing of the name is cut or replaced on the way to the file: a name
    // the field cannot hold as typed is refused.
    const std::string name = foundation::TrimTypedName(typed);
    if (auto refusal = NameRefusal(name, skfPath)) return refuse(*refusal);
    if (matches.empty()) {
        outcome.listed = std::string(oldName);
        return refuse(NotRenamed(foundation::GetLanguageText("REN955") + " " + foundation::Cp1252ToUtf8(oldName),
                                 skfPath.string()));
    }
    const StoredForm stored = StoredFormOf(foundation::Utf8ToCp1252(name));
    std::string field = stored.name;
    field.resize(kNameField, ' ');
    const std::string before = bytes;
    for (std::size_t at : matches) {
        bytes.replace(at, kNameField, field);
        bytes[at + kNameField] = static_cast<char>(stored.type);
    }
    if (bytes != before) {
        if (auto written = foundation::ReplaceFileContents(skfPath, bytes); !written) {
            foundation::Message m;
            m.key = "ERR001";
            m.detail = "\r\n\r\n" + written.error().detail;
            m.path = skfPath.string();
            return refuse(m);
        }
    }
    outcome.listed = ListedSkfName(stored.name, stored.type, 1);
    return outcome;
}

}  // namespace cvc::scanner
