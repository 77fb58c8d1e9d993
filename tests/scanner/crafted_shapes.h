// Sources crafted so that every GIF or PNG head in them starts a long walk:
// the benchmarks and the tests that bound the scan's work share them.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>

#include "testkit/byte_writer.h"

namespace cvc::scantest {

// About `bytes` bytes: PNG heads one every `every` bytes (41 at least) over
// the first half, each a signature, a header chunk and the head of a text
// chunk whose data runs over the heads after it to the second half, its
// check value wrong. There one chunk of type `type`, whose check value is
// right, fills the source up to an end chunk. Every head's walk finds its
// text chunk damaged in place and goes to the long chunk: each head is
// dropped (text) or a picture cut short at its text chunk (image data).
inline std::string PngHeadsBeforeOneLongChunk(std::size_t bytes, std::size_t every, std::string_view type = "tEXt") {
    const std::string head = std::string("\x89PNG\r\n\x1A\n") + [] {
        const std::string data(13, '\x01');
        const std::string typed = "IHDR" + data;
        testkit::ByteWriter w;
        w.U32BE(13).Text(typed).U32BE(static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
        return w.Bytes();
    }();
    const std::size_t half = bytes / 2;
    std::string out(half, 'h');
    for (std::size_t at = 0; at + every <= half; at += every) {
        testkit::ByteWriter w;
        w.Text(head).U32BE(static_cast<std::uint32_t>(half - (at + head.size() + 12))).Text("tEXt");
        out.replace(at, w.Size(), w.Bytes());
    }
    out.replace(half - 4, 4, "crc?");
    const std::size_t data = bytes - half - 24;
    std::string typed = std::string(type) + std::string(data, 'd');
    testkit::ByteWriter w;
    w.U32BE(static_cast<std::uint32_t>(data)).Text(typed);
    w.U32BE(static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    w.U32BE(0).Text("IEND").U32BE(0xAE426082);
    return out + w.Bytes();
}

// One GIF header, then `count` application extensions, each holding a GIF
// header in a sub-block of its own after its identifier. Each nested
// header's walk steps over the terminator after it and goes over all the
// extensions after it; there is no image and no trailer.
inline std::string GifHeadsInApplicationExtensions(std::size_t count) {
    testkit::ByteWriter w;
    w.Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0);
    for (std::size_t k = 0; k < count; ++k) {
        w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0");
        w.U8(13).Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0).U8(0);
    }
    return w.Bytes();
}

}  // namespace cvc::scantest
