#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

// One item of a REZ directory: a file (its type in reading order, e.g. "jpg")
// or a folder with items of its own.
struct RezItem {
    std::string name;
    std::string type;
    std::string data;
    bool folder = false;
    std::vector<RezItem> items;
    // Hostile values: another kind, position or size than the builder's.
    std::optional<std::int32_t> kind, position, size;
    bool intoOwnDirectory = false;  // a folder whose position is the directory it lies in
};

inline RezItem RezFile(std::string name, std::string type, std::string data) {
    RezItem i;
    i.name = std::move(name);
    i.type = std::move(type);
    i.data = std::move(data);
    return i;
}

inline RezItem RezFolder(std::string name, std::vector<RezItem> items) {
    RezItem i;
    i.name = std::move(name);
    i.folder = true;
    i.items = std::move(items);
    return i;
}

inline constexpr std::string_view kRezSignature =
    "\r\nRezMgr Version 1 Copyright (C) 1995 MONOLITH INC.           \r\n";

// A REZ archive: the header, every file's data, then the folders' directories
// (inner ones first) and the root directory last. A folder's stored size is
// what the reader spends on its items plus the 32 at which a folder ends.
inline std::string BuildRez(const std::vector<RezItem>& root, std::string_view signature = kRezSignature) {
    ByteWriter w;
    w.Text(signature).Fill(63).I32(0).I32(0);
    std::map<const RezItem*, std::int32_t> dataAt;
    std::function<void(const std::vector<RezItem>&)> data = [&](const std::vector<RezItem>& items) {
        for (const auto& i : items) {
            if (i.folder) {
                data(i.items);
            } else {
                dataAt[&i] = static_cast<std::int32_t>(w.Size());
                w.Text(i.data);
            }
        }
    };
    data(root);
    struct Placed {
        std::int32_t position, size;
    };
    std::function<Placed(const std::vector<RezItem>&)> directory = [&](const std::vector<RezItem>& items) {
        std::map<const RezItem*, Placed> inner;
        for (const auto& i : items)
            if (i.folder && !i.intoOwnDirectory) inner[&i] = directory(i.items);
        const auto here = static_cast<std::int32_t>(w.Size());
        std::int32_t spent = 32;
        for (const auto& i : items) {
            if (i.folder) {
                const Placed p = i.intoOwnDirectory ? Placed{here, 1000} : inner[&i];
                w.I32(i.kind.value_or(1)).I32(i.position.value_or(i.intoOwnDirectory ? here : p.position));
                w.I32(i.size.value_or(p.size)).I32(0).ZText(i.name);
                spent += 33 + static_cast<std::int32_t>(i.name.size());
            } else if (i.kind && *i.kind != 0) {
                w.I32(*i.kind).I32(i.position.value_or(dataAt[&i])).I32(0).I32(0);  // a head alone
            } else {
                w.I32(0).I32(i.position.value_or(dataAt[&i]));
                w.I32(i.size.value_or(static_cast<std::int32_t>(i.data.size()))).I32(0).I32(0);
                w.ZText(std::string(i.type.rbegin(), i.type.rend())).I32(0).ZText(i.name).U8(0);
                spent += 42 + static_cast<std::int32_t>(i.name.size());
            }
        }
        return Placed{here, spent};
    };
    const Placed rootAt = directory(root);
    w.PatchU32(131, static_cast<std::uint32_t>(rootAt.position));
    return w.Bytes();
}

}  // namespace cvc::testkit
