#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

// A WAD2 or WAD3 file: header, the lumps' data, then the 32-byte directory
// records (offset, size twice, type, compression, padding, 16-byte name).
struct WadLump {
    std::string name;
    std::uint8_t type;
    std::string data;
};
inline ByteWriter WadFile(std::string_view magic, const std::vector<WadLump>& lumps) {
    ByteWriter w;
    std::string data;
    for (const auto& l : lumps) data += l.data;
    w.Text(magic).U32(static_cast<std::uint32_t>(lumps.size())).U32(12 + static_cast<std::uint32_t>(data.size()));
    w.Text(data);
    std::uint32_t at = 12;
    for (const auto& l : lumps) {
        auto n = static_cast<std::uint32_t>(l.data.size());
        w.U32(at).U32(n).U32(n).U8(l.type).U8(0).U16(0).Fixed(l.name, 16);
        at += n;
    }
    return w;
}

// A Quake mip texture of `side` x `side` pixels, pixel i of level 0 being
// `first` + i; with `own` the Half-Life form with its colour count and palette.
inline std::string MipTexLump(std::string_view name, std::int32_t side, std::uint8_t first,
                              const std::string* own = nullptr) {
    ByteWriter b;
    const auto n = static_cast<std::uint32_t>(side * side);
    b.Fixed(name, 16).I32(side).I32(side).U32(40).U32(40 + n).U32(40 + n + n / 4).U32(40 + n + n / 4 + n / 16);
    for (std::uint32_t i = 0; i < n; ++i) b.U8(static_cast<std::uint8_t>(first + i));
    b.Fill(n / 4 + n / 16 + n / 64, 1);
    if (own) b.U16(256).Text(*own);
    return b.Bytes();
}

}  // namespace cvc::testkit
