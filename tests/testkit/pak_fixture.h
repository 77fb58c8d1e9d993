#pragma once
// A PACK archive built byte by byte, and the open-archive value that the
// PAK reader would make of it, for tests that need entries to extract.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/open_archive.h"
#include "drivers/driver.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct PakItem {
    std::string name;
    std::string bytes;
};

// "PACK", directory offset, directory length, the data, then 64-byte records
// (56-byte name, offset, size).
inline std::string PakBytes(const std::vector<PakItem>& items) {
    ByteWriter w;
    w.Text("PACK").U32(0).U32(static_cast<std::uint32_t>(items.size() * 64));
    std::vector<std::uint32_t> offsets;
    for (const auto& it : items) {
        offsets.push_back(static_cast<std::uint32_t>(w.Size()));
        w.Text(it.bytes);
    }
    w.PatchU32(4, static_cast<std::uint32_t>(w.Size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        w.Fixed(items[i].name, 56).U32(offsets[i]).U32(static_cast<std::uint32_t>(items[i].bytes.size()));
    return w.Bytes();
}

// Writes the archive and opens it as the PAK reader would: entries sorted by
// name, folders keyed by "/" paths, tags at each folder's first entry.
inline browser::OpenArchive OpenPakFixture(const std::filesystem::path& path, const std::vector<PakItem>& items) {
    WriteFileBytes(path, PakBytes(items));
    browser::OpenArchive a;
    a.ArchivePath = path.string();
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::ReadWrite);
    a.ArchiveFile = std::make_shared<foundation::BinaryFile>(std::move(*file));
    a.FormatTag = "PACK";
    a.separator = '/';
    a.rootText = path.filename().string();
    a.editable = true;
    std::uint32_t offset = 12;
    for (const auto& it : items) {
        foundation::ArchiveEntry e;
        e.Name = it.name;
        e.Offset = offset;
        e.Size = static_cast<std::int64_t>(it.bytes.size());
        offset += static_cast<std::uint32_t>(it.bytes.size());
        a.entries.push_back(e);
    }
    foundation::SortEntriesByName(a.entries);
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const std::string& name = a.entries[i].Name;
        for (auto cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
            std::string key = name.substr(0, cut);
            const auto keys = drivers::FolderKeys(a.folders, '/');
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            auto parentCut = key.rfind('/');
            drivers::FolderNode node;
            node.Text = parentCut == std::string::npos ? key : key.substr(parentCut + 1);
            node.Tag = i;
            if (parentCut != std::string::npos) {
                const auto parent = std::find(keys.begin(), keys.end(), key.substr(0, parentCut));
                node.Parent = static_cast<std::uint32_t>(parent - keys.begin());
            }
            a.folders.push_back(node);
        }
    }
    a.panelCount = static_cast<std::int64_t>(a.entries.size());
    return a;
}

}  // namespace cvc::testkit
