#include "scanner/skf_rename.h"

#include <string>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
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

// A name as the reader lists it: the stored name without the blanks that pad
// it, and the extension of its type.
std::string ListedName(std::string_view field, std::uint8_t type) {
    return foundation::StoredEntryName(field) + std::string(ViewOfType(type, 1).extension);
}

// Whether the list shows the entry as `listed`: as the reader names it or,
// after the scan that wrote the file, as the scan named the finding before
// the writer cut its name to the field.
bool ListedAs(std::string_view field, std::uint8_t type, std::string_view listed) {
    if (ListedName(field, type) == listed) return true;
    if (TypeOfName(listed) != type) return false;
    const SplitName split = Split(listed);
    const std::string_view stored = type == kOwnNameType && !split.tail.empty() ? listed : split.head;
    return stored.size() > kNameField &&
           foundation::StoredEntryName(stored.substr(0, kNameField)) == foundation::StoredEntryName(field);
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

    // Nothing of the name is cut or replaced on the way to the file: a name
    // the field cannot hold as typed is refused.
    const std::string name = foundation::TrimTypedName(typed);
    if (const std::string missing = foundation::UnstorableCharacters(name); !missing.empty())
        return refuse(NotRenamed(foundation::GetLanguageText("REN953") + " " + missing, name));
    const std::string inCodePage = foundation::Utf8ToCp1252(name);
    const std::uint8_t newType = TypeOfName(inCodePage);
    const SplitName fresh = Split(inCodePage);
    // The field is padded with blanks, which the reader takes off again.
    const std::string stored =
        newType != kOwnNameType || fresh.tail.empty() ? foundation::TrimTypedName(fresh.head) : inCodePage;
    if (stored.empty()) return refuse(NotRenamed(foundation::GetLanguageText("REN951"), skfPath.string()));
    const std::string listed = ListedName(stored, newType);
    if (foundation::NamesNoFile(listed))
        return refuse(NotRenamed(foundation::GetLanguageText("REN954"), skfPath.string()));
    if (stored.size() > kNameField) return refuse(NotRenamed(foundation::GetLanguageText("REN952"), name));
    std::string field = stored;
    field.resize(kNameField, ' ');

    // An entry matches when the list shows it as the renamed finding: its
    // name and place as the reader lists them. The count bounds the search,
    // and so does the file.
    const std::int64_t sourceSize = I32At(bytes, kSourceSizeOffset);
    const std::int64_t entryBytes = SkfEntryBytes(1);
    const std::int64_t count = I32At(bytes, kCountOffset);
    const std::int64_t fits = (static_cast<std::int64_t>(bytes.size()) - kSkfHeaderBytes) / entryBytes;
    const std::string before = bytes;
    bool matched = false;
    for (std::int64_t i = 0; i < count && i < fits; ++i) {
        const auto at = static_cast<std::size_t>(kSkfHeaderBytes + i * entryBytes);
        const auto type = static_cast<std::uint8_t>(bytes[at + kNameField]);
        const std::int64_t storedOffset = I32At(bytes, at + kNameField + 1);
        std::int64_t listedSize = I32At(bytes, at + kNameField + 5);
        // The reader lists a finding that runs past the end of the source
        // as far as the source goes.
        if (storedOffset >= 1 && listedSize > sourceSize - (storedOffset - 1)) listedSize = sourceSize - (storedOffset - 1);
        if (storedOffset != offset + 1 || listedSize != size ||
            !ListedAs(std::string_view(bytes).substr(at, kNameField), type, oldName))
            continue;
        bytes.replace(at, kNameField, field);
        bytes[at + kNameField] = static_cast<char>(newType);
        matched = true;
    }
    if (!matched) {
        return refuse(NotRenamed(foundation::GetLanguageText("REN955") + " " + foundation::Cp1252ToUtf8(oldName),
                                 skfPath.string()));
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
    outcome.listed = listed;
    return outcome;
}

}  // namespace cvc::scanner
