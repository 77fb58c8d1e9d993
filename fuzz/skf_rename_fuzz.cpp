// Renaming a finding of a version-1 SKF file. The first byte gives the
// number of findings (bits 0-1, plus one) and the one renamed (the rest,
// modulo that number); then come, each but the last preceded by its length
// (SplitInput), one part per finding (its type code, its place in the 128
// bytes of the scanned file, its size, which may run past the end, and the
// bytes of its name field) and last the name typed (UTF-8, or Windows-1252
// when it is not UTF-8). The finding is renamed as the list shows it; a
// refusal must leave the file as it was, byte for byte, and a rename must
// list the finding at its place under the name given back, which is the
// name typed without the blanks at its ends (a known extension in any case
// listed in lower case), every other finding as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "split_input.h"

#include "drivers/driver.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/typed_name.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_rename.h"

namespace {

using namespace cvc;

constexpr std::size_t kSourceBytes = 128;
constexpr std::size_t kHeaderBytes = 114;
constexpr std::size_t kEntryBytes = 41;
constexpr std::size_t kNameField = 32;

void Expect(bool holds) {
    if (!holds) std::abort();
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Field(std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<foundation::ArchiveEntry> Listed(const std::filesystem::path& skf) {
    drivers::OpenOutcome opened = scanner::OpenSKF(drivers::OpenRequest{skf, drivers::SilentProgress(), nullptr});
    Expect(opened.ok());
    return opened.archive().entries;
}

// The name as typed (ends trimmed) is listed as it is, or with the
// extension of its known type in lower case.
bool ListedAsTyped(const std::string& listed, const std::string& typed) {
    if (listed == typed) return true;
    const auto dot = typed.rfind('.');
    return dot != std::string::npos && listed.size() == typed.size() && listed.compare(0, dot, typed, 0, dot) == 0 &&
           scanner::TypeOfName(typed) != 199 && scanner::TypeOfName(listed) == scanner::TypeOfName(typed) &&
           foundation::UpperBytes(listed) == foundation::UpperBytes(typed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::ScratchFolder scratch("skf_rename");
    if (size < 1) return 0;
    const std::size_t count = (data[0] & 3) + 1;
    const std::size_t renamed = (data[0] >> 2) % count;
    const std::vector<std::string> parts = fuzzing::SplitInput(data + 1, size - 1, count + 1);

    std::string skf = "SKFi\x1A\x01" + Field("Game.dat", 98);
    Put32(skf, kSourceBytes);
    skf += "\x04\x02";
    Put32(skf, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::string part = parts[i];
        part.resize(std::max<std::size_t>(part.size(), 3), '\0');
        std::string entry = Field(std::string_view(part).substr(3), kNameField);
        entry += part[0];
        Put32(entry, static_cast<std::uint8_t>(part[1]) % kSourceBytes + 1);
        Put32(entry, static_cast<std::uint8_t>(part[2]));
        skf += entry;
    }
    const std::uint8_t zeros[kSourceBytes] = {};
    scratch.Write("Game.dat", zeros, sizeof zeros);
    const auto path = scratch.Write("found.skf", reinterpret_cast<const std::uint8_t*>(skf.data()), skf.size());

    std::string typed = parts[count];
    if (!foundation::IsValidUtf8(typed)) typed = foundation::Cp1252ToUtf8(typed);

    const std::vector<foundation::ArchiveEntry> before = Listed(path);
    Expect(before.size() == count);
    const foundation::ArchiveEntry finding = before[renamed];
    const scanner::SkfRenameOutcome outcome =
        scanner::RenameSKFEntry(path, typed, finding.Name, finding.Size, finding.Offset);
    if (outcome.refused) {
        Expect(outcome.refused->key == "REN950");
        Expect(Bytes(path) == skf);
        Expect(outcome.listed == finding.Name);
        return 0;
    }
    Expect(ListedAsTyped(outcome.listed, foundation::Utf8ToCp1252(foundation::TrimTypedName(typed))));
    const std::vector<foundation::ArchiveEntry> after = Listed(path);
    Expect(after.size() == count);
    const std::string now = Bytes(path);
    Expect(now.size() == skf.size());
    Expect(now.compare(0, kHeaderBytes, skf, 0, kHeaderBytes) == 0);
    for (std::size_t i = 0; i < count; ++i) {
        Expect(after[i].Offset == before[i].Offset && after[i].Size == before[i].Size);
        // Every finding the list showed as the renamed one is renamed with it.
        const bool same = before[i].Offset == finding.Offset && before[i].Size == finding.Size &&
                          before[i].Name == finding.Name;
        Expect(after[i].Name == (same ? outcome.listed : before[i].Name));
        const std::size_t at = kHeaderBytes + i * kEntryBytes;
        const std::size_t kept = same ? kNameField + 1 : 0;  // name and type
        Expect(now.compare(at + kept, kEntryBytes - kept, skf, at + kept, kEntryBytes - kept) == 0);
    }
    Expect(after[renamed].Name == outcome.listed);
    return 0;
}
