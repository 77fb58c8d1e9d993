#pragma once
// Builders of the embedded files the scanner looks for, byte by byte, and of
// random filler between them.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "testkit/byte_writer.h"

namespace cvc::scantest {

using testkit::ByteWriter;

inline std::string Padded(ByteWriter w, std::size_t total, std::uint8_t fill = 0x55) {
    if (w.Size() < total) w.Fill(total - w.Size(), fill);
    return w.Bytes();
}

// The bytes padded or cut to `total`.
inline std::string Sized(const ByteWriter& w, std::size_t total) { return Padded(w, total).substr(0, total); }

// A Bink video of two frames (320 x 200, 25 frames a second, no audio): the
// header, the frame index (two offsets and the file's end), then the frames.
inline std::string Bink(std::int32_t sizeField, char letter = 'i', std::size_t total = 0, std::uint32_t width = 320) {
    ByteWriter w;
    w.Text("BIK").U8(static_cast<std::uint8_t>(letter)).I32(sizeField);
    w.U32(2).U32(100).U32(2).U32(width).U32(200).U32(25).U32(1).U32(0).U32(0);
    const std::uint32_t size = static_cast<std::uint32_t>(sizeField) + 8;
    w.U32(56 | 1).U32(56 + (size - 56) / 2).U32(size);
    return Padded(w, total ? total : size);
}

// A bitmap of one plane of 24 bits; a width of 0 picks the width of a
// picture of `height` rows whose pixels fill bfSize.
inline std::string Bmp(std::int32_t bfSize, std::int32_t width = 0, std::int32_t height = 1, std::int32_t biSize = 40,
                       std::size_t total = 0) {
    if (width == 0) width = std::max<std::int32_t>(1, (bfSize - 54 + 3 * height - 1) / (3 * height));
    ByteWriter w;
    w.Text("BM").I32(bfSize).U16(0).U16(0).U32(54).I32(biSize).I32(width).I32(height).U16(1).U16(24);
    w.Fill(24);
    return Padded(w, total ? total : static_cast<std::size_t>(bfSize));
}

// An enhanced metafile of nBytes (rounded up to whole 4-byte units): the
// header record, a record that fills it and the end-of-file record.
inline std::string Emf(std::int32_t nBytes, std::size_t total = 0, std::int32_t iType = 1, std::uint16_t reserved = 0) {
    if (nBytes > 0) nBytes = (nBytes + 3) / 4 * 4;
    ByteWriter w;
    w.I32(iType).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(nBytes).U32(3).U16(1).U16(reserved).Fill(28);
    if (nBytes >= 88 + 8 + 20) {
        w.U32(70).U32(static_cast<std::uint32_t>(nBytes - 88 - 20)).Fill(static_cast<std::size_t>(nBytes - 88 - 28), 0);
        w.U32(14).U32(20).U32(0).U32(16).U32(20);
    }
    return total ? Sized(w, total) : Padded(w, static_cast<std::size_t>(nBytes));
}

// A placeable metafile of mtSize words: the headers, an escape record that fills it
// and the end record.
inline std::string Wmf(std::int32_t mtSize, std::int16_t headerSize = 9, std::size_t total = 0) {
    ByteWriter w;
    w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
    w.I16(1).I16(headerSize).U16(0x300).I32(mtSize).U16(0).U32(0).I16(0);
    if (mtSize >= 9 + 3 + 3) {
        w.U32(static_cast<std::uint32_t>(mtSize - 12)).U16(0x0626).Fill(2 * static_cast<std::size_t>(mtSize - 15), 0);
        w.U32(3).U16(0);
    }
    return total ? Sized(w, total) : Padded(w, 22 + 2 * static_cast<std::size_t>(mtSize));
}

// A FORM of the given length: its type, then (from a length of 12 on) one
// "BODY" chunk that fills it.
inline std::string Iff(std::uint32_t length, std::string_view form = "ILBM") {
    ByteWriter w;
    w.Text("FORM").U32BE(length).Text(form);
    if (length >= 12) w.Text("BODY").U32BE(length - 12);
    return Padded(w, length + 8);
}

// An IFF form of chunks given as (ID, data length); odd chunks are padded.
inline std::string IffChunks(std::string_view form, std::initializer_list<std::pair<std::string_view, std::uint32_t>> chunks,
                             int lengthAdjust = 0) {
    ByteWriter body;
    body.Text(form);
    for (const auto& [id, n] : chunks) {
        body.Text(id).U32BE(n).Fill(n, 0x41);
        if (n % 2) body.U8(0);
    }
    ByteWriter w;
    w.Text("FORM").U32BE(static_cast<std::uint32_t>(static_cast<int>(body.Size()) + lengthAdjust));
    return w.Bytes() + body.Bytes();
}

// An AIFF as ffmpeg writes it from a tagged source: the form, a chunk for
// each tag (title, author, copyright, comment: "NAME", "AUTH", "(c) ",
// "ANNO"), its length the text's rounded up to even and a pad byte after an
// odd text, then the common chunk (stereo, 16 bits, 44,100 Hz as an 80-bit
// number) and the sound data chunk (no offset, no block size), its samples
// big-endian.
inline std::string FfmpegAiff(std::uint32_t sampleFrames) {
    ByteWriter body;
    body.Text("AIFF");
    const std::pair<std::string_view, std::string_view> tags[] = {
        {"NAME", "Night Rain"}, {"AUTH", "A. Hanley"}, {"(c) ", "2019 Hanley Sound"}, {"ANNO", "Recorded at the lake"}};
    for (const auto& [id, text] : tags) {
        body.Text(id).U32BE(static_cast<std::uint32_t>((text.size() + 1) / 2 * 2)).Text(text);
        if (text.size() % 2) body.U8(0);
    }
    body.Text("COMM").U32BE(18).U16BE(2).U32BE(sampleFrames).U16BE(16).U16BE(0x400E).U32BE(0xAC440000).U32BE(0);
    body.Text("SSND").U32BE(8 + 4 * sampleFrames).U32BE(0).U32BE(0);
    for (std::uint32_t i = 0; i < sampleFrames; ++i) {
        const auto sample = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
        body.U16BE(sample).U16BE(static_cast<std::uint16_t>(sample ^ 0x5A5A));
    }
    ByteWriter w;
    w.Text("FORM").U32BE(static_cast<std::uint32_t>(body.Size()));
    return w.Bytes() + body.Bytes();
}

// The compressed codes of a GIF image (colours `pixels`, codes of at least
// minCodeSize + 1 bits) as a writer puts them: a clear code, the codes of
// strings of a growing table (cleared when full), the end code.
inline std::string GifCodes(int minCodeSize, const std::vector<std::uint8_t>& pixels) {
    const int clear = 1 << minCodeSize;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2;
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    const auto width = [&](int n) {
        int w = minCodeSize + 1;
        while (w < 12 && n >= (1 << w)) ++w;
        return w;
    };
    const auto put = [&](int code, int w) {
        bits |= static_cast<std::uint32_t>(code) << held;
        for (held += w; held >= 8; held -= 8, bits >>= 8) out += static_cast<char>(bits & 0xFF);
    };
    put(clear, minCodeSize + 1);
    int string = pixels.empty() ? -1 : pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int c = pixels[i];
        if (auto it = table.find({string, c}); it != table.end()) {
            string = it->second;
            continue;
        }
        put(string, width(next - 1));
        if (next < 4096) {
            table[{string, c}] = next++;
        } else {
            put(clear, 12);
            table.clear();
            next = clear + 2;
        }
        string = c;
    }
    if (string >= 0) put(string, width(next - 1));
    if (next < 4096) ++next;
    put(clear + 1, width(next - 1));
    if (held > 0) out += static_cast<char>(bits & 0xFF);
    return out;
}

// Data cut into sub-blocks of at most `most` bytes, with the terminator.
inline std::string GifSubBlocks(const std::string& data, std::size_t most = 255) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += most) {
        const std::size_t n = std::min(most, data.size() - at);
        out += static_cast<char>(n);
        out += data.substr(at, n);
    }
    return out + '\0';
}

// The colours of a frame of `count` pixels, in stripes of four colours.
inline std::vector<std::uint8_t> GifStripes(std::size_t count, int stripe = 7) {
    std::vector<std::uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint8_t>((i / stripe) % 4);
    return pixels;
}

// A GIF89a with a global table of size code 7, a graphic control extension,
// one 16 x 16 image with a local table of size code 1 and its codes in data
// sub-blocks.
inline std::string Gif(std::uint8_t sortFlag = 0, std::uint16_t width = 16, std::uint8_t aspect = 0) {
    ByteWriter w;
    w.Text("GIF89a").U16(width).U16(16).U8(0x80 | 0x07 | sortFlag).U8(0).U8(aspect);
    w.Fill(768, 0x10);
    w.U8('!').U8(0xF9).U8(4).Fill(4, 0x01).U8(0);
    w.U8(',').U16(0).U16(0).U16(16).U16(16).U8(0x80 | 0x01);
    w.Fill(12, 0x20);
    w.U8(2).Text(GifSubBlocks(GifCodes(2, GifStripes(256)), 20));
    w.U8(';');
    return w.Bytes();
}

// GIF headers nested in the frame of a 4000 x 4000 GIF whose codes are all
// colour 0, in sub-blocks of 255 bytes: after `lead` sub-blocks, one header
// every `gap` sub-blocks, `at` bytes into the sub-block's data. Each starts a
// sub-block that ends where the outer frame's next one starts. Every other
// one (the first included) has codes that fit the outer frame's data; the
// others a first code that cannot be. The outer frame's trailer ends it all.
struct NestedGifs {
    std::string bytes;
    std::vector<std::int64_t> starts;  // the outer picture's, then the nested ones
    std::int64_t headerSize = 0;       // up to a header's first sub-block
};
inline NestedGifs GifsNestedInCodes(int lead, int headers, int gap, std::size_t at) {
    const auto header = [](int minCodeSize) {
        ByteWriter w;
        w.Text("GIF89a").U16(4000).U16(4000).U8(0).U8(0).U8(0);
        return w.Text(",").U16(0).U16(0).U16(4000).U16(4000).U8(0).U8(static_cast<std::uint8_t>(minCodeSize)).Bytes();
    };
    NestedGifs n;
    n.headerSize = static_cast<std::int64_t>(header(8).size());
    ByteWriter w;
    w.Text(header(8));
    n.starts.push_back(0);
    for (int block = 0; block < lead + (headers + 1) * gap; ++block) {
        std::string payload(255, '\0');
        if (block >= lead && (block - lead) % gap == gap - 1 && static_cast<int>(n.starts.size()) <= headers) {
            const bool fits = n.starts.size() % 2 == 0;
            const std::string nested = header(fits ? 8 : 2);
            const std::size_t length = at + nested.size();
            payload.replace(at, nested.size(), nested);
            payload[length] = static_cast<char>(254 - length);
            if (!fits) payload[length + 1] = '\xFF';
            n.starts.push_back(static_cast<std::int64_t>(w.Size() + 1 + at));
        }
        w.U8(255).Text(payload);
    }
    n.bytes = w.U8(0).Text(";").Bytes();
    return n;
}

// GIF headers nested in a GIF's frame whose sub-blocks are of sizes no
// writer gives (even, none the size of the first), `gap` sub-blocks apart,
// each starting a frame whose first sub-block ends where the outer one's
// next starts. The data is colour 0 throughout, and a header's bytes read,
// at any bit, as codes of a full table (never the clear or end code). The
// source ends in the frame.
inline NestedGifs GifsNestedInOddSubBlocks(int headers, int gap) {
    const auto head = [](int codeSize) {
        ByteWriter w;
        w.Text("GIF89a").U16(4000).U16(4000).U8(0).U8(0).U8(0);
        return w.Text(",").U16(0).U16(0).U16(4000).U16(4000).U8(0x0F).U8(static_cast<std::uint8_t>(codeSize)).Bytes();
    };
    NestedGifs n;
    n.headerSize = static_cast<std::int64_t>(head(8).size());
    ByteWriter w;
    w.Text(head(8));
    n.starts.push_back(0);
    for (int k = 0; static_cast<int>(n.starts.size()) <= headers; ++k) {
        const int size = k == 0 ? 199 : 200 + 2 * (k % 27);  // even: the nested first sizes are odd
        std::string payload(static_cast<std::size_t>(size), '\0');
        if (k % gap == gap - 1) {
            const std::string nested = head(3);
            payload.replace(2, nested.size(), nested);
            payload[2 + nested.size()] = static_cast<char>(size - 3 - static_cast<int>(nested.size()));
            n.starts.push_back(static_cast<std::int64_t>(w.Size()) + 3);
        }
        w.U8(static_cast<std::uint8_t>(size)).Text(payload);
    }
    n.bytes = w.Bytes();
    return n;
}

// GIF headers nested in the comment of a GIF, one in each of its sub-blocks
// of 255 bytes, `at` bytes into its data, each followed by a comment of its
// own whose first sub-block ends where the outer one's next starts: every
// walk from them goes over the rest of the outer comment. Before the
// comment the outer picture holds a 2 x 2 image, or nothing; the comment
// ends with its terminator and a byte that opens no block, or runs to the
// end of the source.
inline NestedGifs GifsNestedInComment(int headers, std::size_t at, bool image, bool terminated) {
    const auto header = [] {
        ByteWriter w;
        return w.Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0).Bytes();
    };
    NestedGifs n;
    n.headerSize = static_cast<std::int64_t>(header().size());
    ByteWriter w;
    w.Text(header());
    n.starts.push_back(0);
    if (image) w.U8(',').U16(0).U16(0).U16(2).U16(2).U8(0).U8(2).Text(GifSubBlocks(GifCodes(2, {1, 2, 3, 0})));
    w.U8('!').U8(0xFE);
    for (int k = 0; k < headers; ++k) {
        std::string payload(255, '\x20');
        const std::string nested = header() + "!\xFE" + static_cast<char>(239 - at);
        payload.replace(at, nested.size(), nested);
        n.starts.push_back(static_cast<std::int64_t>(w.Size() + 1 + at));
        w.U8(255).Text(payload);
    }
    if (terminated) w.U8(0).U8('x');
    n.bytes = w.Bytes();
    return n;
}

// A JFIF file: the APP0 segment, a start-of-scan segment, a body of
// entropy-coded data without markers, the end marker.
inline std::string Jpeg(std::size_t body, std::uint16_t app0Length = 16) {
    ByteWriter w;
    w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(app0Length).Text("JFIF").U8(0).U16(0x0101).U8(0).U16(1).U16(1).U16(0);
    w.Fill(app0Length > 16 ? app0Length - 16 : 0, 0x11);
    w.U8(0xFF).U8(0xDA).U16BE(8).U8(1).U8(1).U8(0).U8(0).U8(63).U8(0);
    w.Fill(body, 0x22);
    w.U8(0xFF).U8(0xD9);
    return w.Bytes();
}

// A JFIF picture that carries an Exif thumbnail (a whole JPEG with its own
// end marker) in an APP1 segment, then a quantisation table and a scan
// whose data holds stuffed FF 00 bytes and restart markers.
inline std::string JpegWithThumbnail() {
    ByteWriter w;
    w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0).U16(0x0101).U8(0).U16(1).U16(1).U16(0);
    ByteWriter thumb;
    thumb.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xDB).U16BE(4).U8(0).U8(1);
    thumb.U8(0xFF).U8(0xDA).U16BE(8).Fill(6, 1).Fill(40, 0x33).U8(0xFF).U8(0xD9);
    w.U8(0xFF).U8(0xE1).U16BE(static_cast<std::uint16_t>(2 + 6 + thumb.Size())).Text("Exif").U16(0);
    w.Text(thumb.Bytes());
    w.U8(0xFF).U8(0xDB).U16BE(67).U8(0).Fill(64, 0x10);
    w.U8(0xFF).U8(0xDA).U16BE(8).U8(1).U8(1).U8(0).U8(0).U8(63).U8(0);
    for (int i = 0; i < 8; ++i) {
        w.Fill(300, 0x5A).U8(0xFF).U8(0x00).Fill(20, 0x5B);
        w.U8(0xFF).U8(static_cast<std::uint8_t>(0xD0 + i));
    }
    w.Fill(50, 0x5C).U8(0xFF).U8(0xD9);
    return w.Bytes();
}

// Entropy-coded data as a coder writes it: varied bytes, each FF followed by
// a stuffed 00, and after every `restartEvery` bytes (none when 0) a restart
// marker, D0 to D7 in turn.
inline std::string JpegCodedData(std::size_t bytes, std::size_t restartEvery = 0, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    std::string s;
    s.reserve(bytes + bytes / 64);
    std::uint64_t bits = 0;
    int restart = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        if (i % 8 == 0) bits = rng();
        const auto b = static_cast<char>(bits >> (8 * (i % 8)));
        s += b;
        if (b == '\xFF') s += '\0';
        if (restartEvery && (i + 1) % restartEvery == 0 && i + 1 < bytes) {
            s += '\xFF';
            s += static_cast<char>(0xD0 + restart);
            restart = (restart + 1) % 8;
        }
    }
    return s;
}

// How a JFIF picture's frame codes it: one sequential scan over its three
// components; a progressive DC scan of the three and an AC scan of the
// first; or one lossless scan.
enum class JpegCoding { Baseline, Progressive, Lossless };

// The segments of a JFIF picture before its first scan: the APP0 segment,
// the segments given (an Exif or Photoshop one that holds a thumbnail), a
// quantisation table, a frame header of three components (1, 2, 3), a
// Huffman table, and a restart interval when `restarts`.
inline std::string JfifHead(const std::string& segments = "", JpegCoding coding = JpegCoding::Baseline,
                            bool restarts = false) {
    ByteWriter w;
    w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0).U16(0x0101).U8(0).U16BE(1).U16BE(1).U16(0);
    w.Text(segments);
    w.U8(0xFF).U8(0xDB).U16BE(67).U8(0).Fill(64, 0x10);
    const std::uint8_t frame = coding == JpegCoding::Baseline ? 0xC0 : coding == JpegCoding::Progressive ? 0xC2 : 0xC3;
    w.U8(0xFF).U8(frame).U16BE(17).U8(8).U16BE(64).U16BE(64).U8(3);
    w.U8(1).U8(0x22).U8(0).U8(2).U8(0x11).U8(1).U8(3).U8(0x11).U8(1);
    w.U8(0xFF).U8(0xC4).U16BE(31).U8(0).U8(0).U8(1).U8(5).Fill(6, 1).Fill(7, 0);
    for (int v = 0; v < 12; ++v) w.U8(static_cast<std::uint8_t>(v));
    if (restarts) w.U8(0xFF).U8(0xDD).U16BE(4).U16BE(8);
    return w.Bytes();
}

// A scan header over components 1 to `components`, with its spectral
// selection (first, last) and successive approximation byte.
inline std::string JpegScanHeader(int components, int first, int last, int approximation) {
    ByteWriter w;
    w.U8(0xFF).U8(0xDA).U16BE(static_cast<std::uint16_t>(6 + 2 * components)).U8(static_cast<std::uint8_t>(components));
    for (int i = 1; i <= components; ++i) w.U8(static_cast<std::uint8_t>(i)).U8(i == 1 ? 0x00 : 0x11);
    return w.U8(static_cast<std::uint8_t>(first)).U8(static_cast<std::uint8_t>(last)).U8(static_cast<std::uint8_t>(approximation)).Bytes();
}

// A whole JFIF picture laid out as a writer lays it out (JfifHead), its
// scans holding `dataBytes` of coded data in all, then the end marker.
inline std::string JfifPicture(std::size_t dataBytes, const std::string& segments = "", std::size_t restartEvery = 0,
                               JpegCoding coding = JpegCoding::Baseline, unsigned seed = 1) {
    std::string s = JfifHead(segments, coding, restartEvery != 0);
    switch (coding) {
        case JpegCoding::Baseline: s += JpegScanHeader(3, 0, 63, 0) + JpegCodedData(dataBytes, restartEvery, seed); break;
        case JpegCoding::Progressive:
            s += JpegScanHeader(3, 0, 0, 0x01) + JpegCodedData(dataBytes / 4, restartEvery, seed);
            s += JpegScanHeader(1, 1, 63, 0x02) + JpegCodedData(dataBytes - dataBytes / 4, restartEvery, seed + 1);
            break;
        case JpegCoding::Lossless: s += JpegScanHeader(3, 1, 0, 0) + JpegCodedData(dataBytes, restartEvery, seed); break;
    }
    return s + "\xFF\xD9";
}

// The segments that carry a thumbnail (here a whole JFIF picture) as
// writers store it: Exif in APP1, after the TIFF header; Photoshop in APP13,
// in its thumbnail resource.
inline std::string ExifThumbnailSegment(const std::string& thumbnail) {
    ByteWriter w;
    w.U8(0xFF).U8(0xE1).U16BE(static_cast<std::uint16_t>(2 + 14 + thumbnail.size()));
    return w.Text("Exif").U16(0).Text("II*").U8(0).U32(8).Text(thumbnail).Bytes();
}
inline std::string PhotoshopThumbnailSegment(const std::string& thumbnail) {
    ByteWriter w;
    w.U8(0xFF).U8(0xED).U16BE(static_cast<std::uint16_t>(2 + 14 + 12 + 28 + thumbnail.size()));
    w.Text("Photoshop 3.0").U8(0).Text("8BIM").U16BE(0x040C).U16(0).U32BE(static_cast<std::uint32_t>(28 + thumbnail.size()));
    return w.U32BE(1).U32BE(80).U32BE(60).Fill(16).Text(thumbnail).Bytes();
}

// JFIF heads back to back, `heads` of them (3000 at most), whose APP0
// segments all end where one scan starts: a frame header and a scan header,
// then `dataBytes` of coded data up to the end of the bytes. Every walk from
// them leads to that scan.
inline std::string JpegHeadsBeforeOneScan(std::size_t heads, std::size_t dataBytes) {
    constexpr std::size_t kHead = 20;
    ByteWriter w;
    for (std::size_t k = 0; k < heads; ++k) {
        const std::size_t length = (heads - k) * kHead - 4;
        w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(static_cast<std::uint16_t>(length)).Text("JFIF").U8(0);
        w.U16(0x0101).U8(0).U16BE(1).U16BE(1).U16(0);
    }
    w.U8(0xFF).U8(0xC0).U16BE(11).U8(8).U16BE(64).U16BE(64).U8(1).U8(1).U8(0x11).U8(0);
    return w.Bytes() + JpegScanHeader(1, 0, 63, 0) + JpegCodedData(dataBytes);
}

// The four Huffman tables of the JPEG standard's annex K (DC and AC of the
// luminance, then of the chrominance), as counts of codes of 1 to 16 bits
// and the values they code.
struct JpegHuffman {
    std::uint8_t classAndId;
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> values;
};
inline const std::vector<JpegHuffman>& JpegStandardHuffman() {
    static const std::vector<JpegHuffman> tables = [] {
        const auto hex = [](std::string_view h) {
            std::vector<std::uint8_t> v;
            for (std::size_t i = 0; i + 1 < h.size(); i += 2)
                v.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
            return v;
        };
        const std::vector<std::uint8_t> digits{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        return std::vector<JpegHuffman>{
            {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, digits},
            {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
             hex("01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
                 "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394"
                 "95969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
                 "e9eaf1f2f3f4f5f6f7f8f9fa")},
            {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, digits},
            {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
             hex("00010203110405213106124151076171132232810814429" "1a1b1c109233352f0156272d10a162434e125f11718191a2627"
                 "28292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a8283848586878889"
                 "8a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4"
                 "e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa")},
        };
    }();
    return tables;
}

// One Huffman table segment holding the standard tables, as ffmpeg and
// netpbm's JFIF header template write it.
inline std::string JpegStandardTablesSegment() {
    ByteWriter body;
    for (const JpegHuffman& t : JpegStandardHuffman()) {
        body.U8(t.classAndId);
        for (std::uint8_t c : t.counts) body.U8(c);
        for (std::uint8_t v : t.values) body.U8(v);
    }
    ByteWriter w;
    w.U8(0xFF).U8(0xC4).U16BE(static_cast<std::uint16_t>(2 + body.Size()));
    return w.Text(body.Bytes()).Bytes();
}

// Baseline entropy-coded data as a coder writes it with the standard
// tables: `units` units of `lumaBlocks` luminance blocks and, unless grey,
// a block of each chrominance; each block a DC difference and a few AC
// coefficients (`dense`: all 63, as a picture of noise at the highest
// quality gives them) ending with the end-of-block code. FF bytes are
// stuffed, the last byte filled with 1 bits, and a restart marker (D0 to
// D7 in turn) ends every `restartEvery` units (none when 0).
inline std::string JpegBaselineCodes(std::size_t units, int lumaBlocks = 4, bool grey = false, unsigned seed = 1,
                                     std::size_t restartEvery = 0, bool dense = false) {
    struct Code {
        std::uint32_t bits = 0;
        int length = 0;
    };
    std::vector<std::map<int, Code>> codes;
    for (const JpegHuffman& t : JpegStandardHuffman()) {
        std::map<int, Code> m;
        std::uint32_t code = 0;
        std::size_t k = 0;
        for (int l = 1; l <= 16; ++l) {
            for (int i = 0; i < t.counts[static_cast<std::size_t>(l - 1)]; ++i) m[t.values[k++]] = {code++, l};
            code <<= 1;
        }
        codes.push_back(m);
    }
    std::mt19937 rng(seed);
    std::string out;
    std::uint32_t acc = 0;
    int filled = 0;
    const auto put = [&](std::uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            acc = (acc << 1) | ((bits >> i) & 1);
            if (++filled == 8) {
                out += static_cast<char>(acc);
                if (acc == 0xFF) out += '\0';
                acc = 0;
                filled = 0;
            }
        }
    };
    const auto flush = [&] {
        if (filled) put(0x7F, 8 - filled);
    };
    const auto block = [&](int table) {
        const int dcSize = static_cast<int>(rng() % 6);
        const Code& dc = codes[static_cast<std::size_t>(2 * table)].at(dcSize);
        put(dc.bits, dc.length);
        put(rng(), dcSize);
        const std::map<int, Code>& ac = codes[static_cast<std::size_t>(2 * table + 1)];
        int k = 1;
        while (k < 64) {
            const int run = dense ? 0 : static_cast<int>(rng() % 4);
            if (k + run > 63 || (!dense && rng() % 6 == 0)) break;
            const int size = 1 + static_cast<int>(rng() % 3);
            const Code& c = ac.at(run << 4 | size);
            put(c.bits, c.length);
            put(rng(), size);
            k += run + 1;
        }
        if (k < 64) put(ac.at(0).bits, ac.at(0).length);
    };
    for (std::size_t u = 0; u < units; ++u) {
        for (int b = 0; b < lumaBlocks; ++b) block(0);
        if (!grey) block(1), block(1);
        if (restartEvery && (u + 1) % restartEvery == 0 && u + 1 < units) {
            flush();
            out += '\xFF';
            out += static_cast<char>(0xD0 + (u / restartEvery) % 8);
        }
    }
    flush();
    return out;
}

// The segments of a picture as cjpeg writes it, up to its scan header: the
// APP0 segment, the segments given, two quantisation tables, a baseline
// frame header (16 x 16 units across, `units` of them; luminance sampled
// 2 x 2 and the chrominance 1 x 1, or grey), the standard Huffman tables
// (each in a segment of its own), a restart interval when `restartEvery`.
inline std::string CjpegHead(std::size_t units, bool grey = false, std::size_t restartEvery = 0,
                             const std::string& segments = "") {
    ByteWriter w;
    w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0).U16(0x0101).U8(0).U16BE(1).U16BE(1).U16(0);
    w.Text(segments);
    for (int t = 0; t < (grey ? 1 : 2); ++t) w.U8(0xFF).U8(0xDB).U16BE(67).U8(static_cast<std::uint8_t>(t)).Fill(64, 0x10);
    w.U8(0xFF).U8(0xC0).U16BE(grey ? 11 : 17).U8(8).U16BE(16).U16BE(static_cast<std::uint16_t>(16 * units));
    if (grey) w.U8(1).U8(1).U8(0x11).U8(0);
    else w.U8(3).U8(1).U8(0x22).U8(0).U8(2).U8(0x11).U8(1).U8(3).U8(0x11).U8(1);
    for (const JpegHuffman& t : JpegStandardHuffman()) {
        if (grey && (t.classAndId & 15)) continue;
        w.U8(0xFF).U8(0xC4).U16BE(static_cast<std::uint16_t>(2 + 17 + t.values.size())).U8(t.classAndId);
        for (std::uint8_t c : t.counts) w.U8(c);
        for (std::uint8_t v : t.values) w.U8(v);
    }
    if (restartEvery) w.U8(0xFF).U8(0xDD).U16BE(4).U16BE(static_cast<std::uint16_t>(restartEvery));
    if (grey) w.U8(0xFF).U8(0xDA).U16BE(8).U8(1).U8(1).U8(0x00).U8(0).U8(63).U8(0);
    else w.U8(0xFF).U8(0xDA).U16BE(12).U8(3).U8(1).U8(0x00).U8(2).U8(0x11).U8(3).U8(0x11).U8(0).U8(63).U8(0);
    return w.Bytes();
}

// A whole baseline picture laid out as cjpeg lays it out (CjpegHead), its
// data coded with the standard tables.
inline std::string CjpegPicture(std::size_t units, bool grey = false, std::size_t restartEvery = 0, unsigned seed = 1,
                                const std::string& segments = "", bool dense = false) {
    return CjpegHead(units, grey, restartEvery, segments) +
           JpegBaselineCodes(units, 4, grey, seed, restartEvery, dense) + "\xFF\xD9";
}

// JFIF heads, `heads` of them, each nested in a comment segment of a chain
// of comments: its APP0 segment, a frame header, then a comment whose end
// lands on the chain's next comment. The chain runs on `tail` comments
// more and ends with bytes that open no segment. Every head holds a
// picture cut short; its walk goes over the rest of the chain.
inline std::string JpegFramedHeadsInComments(std::size_t heads, std::size_t tail) {
    ByteWriter w;
    for (std::size_t k = 0; k < heads; ++k) {
        ByteWriter head;
        head.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0).U16(0x0101).U8(0).U16BE(1).U16BE(1).U16(0);
        head.U8(0xFF).U8(0xC0).U16BE(11).U8(8).U16BE(16).U16BE(16).U8(1).U8(1).U8(0x11).U8(0);
        head.U8(0xFF).U8(0xFE).U16BE(2 + 3);
        w.U8(0xFF).U8(0xFE).U16BE(static_cast<std::uint16_t>(2 + head.Size() + 3)).Text(head.Bytes()).Text("xyz");
    }
    for (std::size_t k = 0; k < tail; ++k) w.U8(0xFF).U8(0xFE).U16BE(4).Text("cm");
    return w.Text("end").Bytes();
}

// A chunk of a PNG: its length, type, data and check value.
inline std::string PngChunk(std::string_view type, const std::string& data) {
    ByteWriter w;
    w.U32BE(static_cast<std::uint32_t>(data.size())).Text(type).Text(data);
    const std::string typed = std::string(type) + data;
    w.U32BE(static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    return w.Bytes();
}

inline std::string Png(std::size_t dataBytes = 40) {
    return std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", std::string(13, '\x01')) +
           PngChunk("IDAT", std::string(dataBytes, '\x42')) + PngChunk("IEND", "");
}

// `bytes` bytes that open with PNG heads, one every `every` bytes (41 at
// least), `count` of them at most: each a signature, a header chunk and the
// head of a chunk of type `type` whose data runs on over the heads after it,
// to 64 bytes before the end. Its check value is wrong, and the zero bytes
// after it are no chunk.
inline std::string PngHeadsInLongChunks(std::size_t bytes, std::size_t every, std::string_view type = "IDAT",
                                        std::size_t count = SIZE_MAX) {
    constexpr std::size_t kTail = 64;
    const std::string head = std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", std::string(13, '\x01'));
    std::string out(bytes, '\0');
    for (std::size_t at = 0; at + every + kTail <= bytes && at / every < count; at += every) {
        ByteWriter w;
        w.Text(head).U32BE(static_cast<std::uint32_t>(bytes - kTail - (at + head.size() + 12))).Text(type);
        out.replace(at, w.Size(), w.Bytes());
    }
    return out;
}

// `heads` PNG heads, each a signature, a header chunk (and with `image` an
// image data chunk of 10 bytes) and an empty text chunk whose check value
// is wrong, its length leading to a chunk that holds its own check value
// and, as its data, the next head and all after it, the last one `tail`
// bytes of filler. Every head's walk finds its text chunk damaged in place,
// and the chunk after it long.
inline std::string PngDamagedTextHeads(std::size_t heads, bool image = false, std::size_t tail = 64) {
    const std::string head = std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", std::string(13, '\x01')) +
                             (image ? PngChunk("IDAT", std::string(10, '\x42')) : std::string()) +
                             std::string("\0\0\0\0tEXt\x12\x34\x56\x78", 12);  // its check value is that of no text
    constexpr std::size_t kChunkHead = 8;
    const std::size_t each = head.size() + kChunkHead;  // before each chunk's data
    // Chunk k's data runs from (k + 1) * each to the end less the check
    // values of the chunks around it, the innermost last.
    const std::size_t inner = heads * each + tail;
    std::string out(inner + 4 * heads, '\0');
    std::vector<std::uint32_t> checks(heads);
    for (std::size_t k = heads; k-- > 0;) {
        const std::size_t data = (k + 1) * each;
        const std::size_t end = inner + 4 * (heads - 1 - k);  // where chunk k's data ends
        ByteWriter w;
        w.Text(head).U32BE(static_cast<std::uint32_t>(end - data)).Text("zTXt");
        out.replace(k * each, w.Size(), w.Bytes());
        // The check value of its type and data: its own head, then that of the
        // chunk inside it (or the filler), then the inner chunk's check value.
        uLong check = crc32(0L, reinterpret_cast<const Bytef*>("zTXt"), 4);
        if (k + 1 < heads) {
            ByteWriter inside;
            inside.Text(head).U32BE(static_cast<std::uint32_t>(end - 4 - (k + 2) * each));
            check = crc32(check, reinterpret_cast<const Bytef*>(inside.Bytes().data()), static_cast<uInt>(inside.Size()));
            check = crc32_combine(check, checks[k + 1], static_cast<z_off_t>(end - 4 - (k + 2) * each + 4));
            ByteWriter stored;
            stored.U32BE(checks[k + 1]);
            check = crc32(check, reinterpret_cast<const Bytef*>(stored.Bytes().data()), 4);
        } else {
            check = crc32(check, reinterpret_cast<const Bytef*>(out.data() + data), static_cast<uInt>(end - data));
        }
        checks[k] = static_cast<std::uint32_t>(check);
        ByteWriter stored;
        stored.U32BE(checks[k]);
        out.replace(end, 4, stored.Bytes());
    }
    return out;
}

// `heads` PNG heads, each a signature, a header chunk (and with `image` an
// image data chunk of 10 bytes) and the head of a text chunk whose data is
// the heads after it, then 4 bytes where all their check values are read
// (wrong), then one long chain of `chain` short text chunks that bytes that
// are no chunk end. Each text chunk is damaged in place, as the chain's
// first chunk holds its check value: every head's walk goes over the chain,
// and is dropped (no image data) or cut short at its text chunk.
inline std::string PngHeadsIntoOneChain(std::size_t heads, std::size_t chain, bool image = false) {
    const std::string head = std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", std::string(13, '\x01')) +
                             (image ? PngChunk("IDAT", std::string(10, '\x42')) : std::string());
    const std::size_t each = head.size() + 8;
    ByteWriter w;
    for (std::size_t k = 0; k < heads; ++k) w.Text(head).U32BE(static_cast<std::uint32_t>((heads - 1 - k) * each)).Text("tEXt");
    w.Text("crc?");
    const std::string link = PngChunk("tEXt", std::string(20, 'a'));
    for (std::size_t k = 0; k < chain; ++k) w.Text(link);
    return w.Fill(16, 0).Bytes();
}

// GIF headers back to back, `count` of them, each followed by a byte that
// opens no block, then as many 1 x 1 frames (and the trailer when
// `trailer`): every header's walk steps over the bytes after it to the
// frames and goes over them all.
inline std::string GifHeadsBeforeFrames(std::size_t count, bool trailer = true) {
    ByteWriter w;
    for (std::size_t k = 0; k < count; ++k) w.Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0).U8('x');
    for (std::size_t k = 0; k < count; ++k) w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(2).U8(2).U8(0x44).U8(1).U8(0);
    if (trailer) w.U8(';');
    return w.Bytes();
}

// GIF frames whose codes are bad (a first code beyond the table, then the
// end code) in sub-blocks as writers lay them out, `count` of them, each
// followed by a comment that holds a GIF header: its first sub-block the
// header, its next one and its terminator the header's colour table. The
// header's walk goes on where the comment's ends, over all the frames and
// comments after it; there is no trailer.
inline std::string GifBadFramesAndCommentHeads(std::size_t count) {
    ByteWriter w;
    w.Text("GIF89a").U16(1).U16(1).U8(0x80).U8(0).U8(0).U8(4).Fill(4, 0x20).U8(0);
    for (std::size_t k = 0; k < count; ++k) {
        // Codes of 3 bits: 7, beyond the table, then the end code 5; then one
        // byte of the same in a shorter last sub-block.
        w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(2).U8(2).U8(0x2F).U8(0x2F).U8(1).U8(0x2F).U8(0);
        w.U8('!').U8(0xFE).U8(13).Text("GIF89a").U16(1).U16(1).U8(0x80).U8(0).U8(0);
        w.U8(4).Fill(4, 0x20).U8(0);  // a sub-block of 4 bytes and the terminator: 6 bytes of colours
    }
    return w.Bytes();
}

// A FLIC header and the head of its first frame chunk.
inline std::string Flic(std::int32_t size, std::uint16_t type = 0xAF12, std::size_t total = 0, std::uint16_t frames = 10,
                        std::uint16_t depth = 8) {
    ByteWriter w;
    w.I32(size).U16(type).U16(frames).U16(320).U16(200).U16(depth).U16(3).U32(5);
    w.Fill(128 - w.Size(), 0).I32(size - 128).U16(0xF1FA).U16(0).Fill(8, 0);  // the first frame, empty
    return Padded(w, total ? total : static_cast<std::size_t>(size));
}

inline std::string Mov(std::uint32_t mdatSize, std::uint32_t moovSize = 0) {
    ByteWriter w;
    w.U32BE(mdatSize).Text("mdat");
    std::string s = Padded(w, mdatSize);
    if (moovSize) {
        // The movie header, then a track atom that fills the rest.
        ByteWriter m;
        m.U32BE(moovSize).Text("moov");
        if (moovSize >= 8 + 16 + 8) m.U32BE(16).Text("mvhd").Fill(8, 0).U32BE(moovSize - 24).Text("trak");
        else if (moovSize >= 16) m.U32BE(moovSize - 8).Text("mvhd");
        s += Padded(m, moovSize);
    }
    return s;
}

// A RIFF form of the given length: a WAVE of a 16-byte "fmt " chunk and a
// "data" chunk that fills the rest, an AVI of one "LIST" chunk, any other
// form of one "data" chunk.
inline std::string Riff(std::string_view form, std::int32_t length) {
    ByteWriter w;
    w.Text("RIFF").I32(length).Text(form);
    if (form == "WAVE" && length >= 36) {
        w.Text("fmt ").U32(16).U16(1).U16(1).U32(22050).U32(22050).U16(1).U16(8);
        w.Text("data").U32(static_cast<std::uint32_t>(length - 36));
    } else if (length >= 16) {
        w.Text(form == "AVI " ? "LIST" : "data").U32(static_cast<std::uint32_t>(length - 12)).Text("hdrl");
    }
    return Padded(w, static_cast<std::size_t>(length) + 8);
}

// A RIFF form of the given chunks (ID, data length); odd chunks are padded.
inline std::string RiffChunks(std::string_view form, std::initializer_list<std::pair<std::string_view, std::uint32_t>> chunks,
                              int lengthAdjust = 0) {
    ByteWriter body;
    body.Text(form);
    for (const auto& [id, n] : chunks) {
        body.Text(id).U32(n).Fill(n, 0x41);
        if (n % 2) body.U8(0);
    }
    ByteWriter w;
    w.Text("RIFF").I32(static_cast<std::int32_t>(body.Size()) + lengthAdjust);
    return w.Bytes() + body.Bytes();
}

// A Motion JPEG AVI as ffmpeg and cameras write it: the header list (the
// main header, a stream list with its header and format), a JUNK chunk, the
// movie list of `frames` frames ("00dc" chunks, each a JPEG of `body` bytes
// of data or one more, padded to even), then the index ("idx1"). Interleaved,
// each frame comes in a "rec " list with a chunk of sound ("01wb"), and the
// movie list ends with a stream's index ("ix00"). `frames` gives where each
// frame's chunk starts.
struct MovieFile {
    std::string bytes;
    std::vector<std::int64_t> frames;
};
inline MovieFile MjpegAvi(int frames, std::size_t body, bool interleaved = false) {
    ByteWriter strl;
    strl.Text("strl").Text("strh").U32(56).Text("vidsMJPG").Fill(48, 0);
    strl.Text("strf").U32(40).U32(40).U32(320).U32(240).U16(1).U16(24).Text("MJPG").U32(320 * 240 * 3).Fill(16, 0);
    ByteWriter hdrl;
    hdrl.Text("hdrl").Text("avih").U32(56).U32(40000).U32(0).U32(0).U32(0x10).U32(static_cast<std::uint32_t>(frames));
    hdrl.U32(0).U32(1).U32(0).U32(320).U32(240).Fill(16, 0);
    hdrl.Text("LIST").U32(static_cast<std::uint32_t>(strl.Size())).Text(strl.Bytes());
    std::string head = ByteWriter().Text("RIFF").U32(0).Text("AVI ").Bytes();
    head += ByteWriter().Text("LIST").U32(static_cast<std::uint32_t>(hdrl.Size())).Text(hdrl.Bytes()).Bytes();
    head += ByteWriter().Text("JUNK").U32(20).Fill(20, 0).Bytes();
    const std::size_t moviAt = head.size();
    MovieFile avi;
    ByteWriter movi;
    movi.Text("movi");
    for (int i = 0; i < frames; ++i) {
        const std::string jpeg = Jpeg(body + static_cast<std::size_t>(i % 2));
        ByteWriter frame;
        frame.Text("00dc").U32(static_cast<std::uint32_t>(jpeg.size())).Text(jpeg);
        if (jpeg.size() % 2) frame.U8(0);
        if (interleaved) {
            ByteWriter rec;
            rec.Text("rec ").Text(frame.Bytes()).Text("01wb").U32(100).Fill(100, 0x80);
            movi.Text("LIST").U32(static_cast<std::uint32_t>(rec.Size()));
            avi.frames.push_back(static_cast<std::int64_t>(moviAt + 8 + movi.Size() + 4));
            movi.Text(rec.Bytes());
        } else {
            avi.frames.push_back(static_cast<std::int64_t>(moviAt + 8 + movi.Size()));
            movi.Text(frame.Bytes());
        }
    }
    if (interleaved) movi.Text("ix00").U32(24).Fill(24, 0);
    ByteWriter index;
    for (int i = 0; i < frames; ++i) index.Text("00dc").U32(0x10).U32(static_cast<std::uint32_t>(4 + i)).U32(body);
    avi.bytes = head + ByteWriter().Text("LIST").U32(static_cast<std::uint32_t>(movi.Size())).Text(movi.Bytes()).Bytes();
    avi.bytes += ByteWriter().Text("idx1").U32(static_cast<std::uint32_t>(index.Size())).Text(index.Bytes()).Bytes();
    const auto length = static_cast<std::uint32_t>(avi.bytes.size() - 8);
    avi.bytes.replace(4, 4, ByteWriter().U32(length).Bytes());
    return avi;
}

// A Motion JPEG AVI laid out as ffmpeg writes it to a file: the header
// list (the main header; the stream list with its header, format, a JUNK
// chunk that holds the place of an index of indexes and the picture's
// properties; a JUNK chunk that holds the place of the extended header),
// the list of the writer's name, a JUNK chunk of zeros, the movie list of
// `frames` frames (JPEGs of `body` bytes of data or one more, padded to
// even), then the index, its offsets counted from the movie list's type.
struct FfmpegAviFile {
    std::string bytes;
    std::vector<std::int64_t> frames;  // where each frame's chunk starts
    std::int64_t headerEnd = 0;        // where the header list ends
    std::int64_t index = 0;            // where the index chunk starts
};
inline FfmpegAviFile FfmpegAvi(int frames, std::size_t body) {
    ByteWriter strl;
    strl.Text("strl").Text("strh").U32(56).Text("vidsMJPG").Fill(48, 0);
    strl.Text("strf").U32(40).U32(40).U32(160).U32(120).U16(1).U16(24).Text("MJPG").U32(160 * 120 * 3).Fill(16, 0);
    strl.Text("JUNK").U32(4120).U32(4).U32(0).Text("00dc").Fill(4108, 0);
    strl.Text("vprp").U32(68).Fill(12, 0).U32(10).U32(160).U32(120).U32(0x00040003).U32(160).U32(120).U32(1);
    strl.U32(120).U32(160).U32(120).U32(160).Fill(12, 0);
    ByteWriter hdrl;
    hdrl.Text("hdrl").Text("avih").U32(56).U32(100000).U32(0).U32(0).U32(0x910).U32(static_cast<std::uint32_t>(frames));
    hdrl.U32(0).U32(1).U32(1048576).U32(160).U32(120).Fill(16, 0);
    hdrl.Text("LIST").U32(static_cast<std::uint32_t>(strl.Size())).Text(strl.Bytes());
    hdrl.Text("JUNK").U32(260).Text("odmldmlh").U32(248).Fill(248, 0);
    FfmpegAviFile avi;
    ByteWriter head;
    head.Text("RIFF").U32(0).Text("AVI ").Text("LIST").U32(static_cast<std::uint32_t>(hdrl.Size())).Text(hdrl.Bytes());
    avi.headerEnd = static_cast<std::int64_t>(head.Size());
    head.Text("LIST").U32(26).Text("INFOISFT").U32(14).Text("Lavf59.27.100").U8(0);
    head.Text("JUNK").U32(1016).Fill(1016, 0);
    const std::size_t moviAt = head.Size();
    ByteWriter movi;
    movi.Text("movi");
    ByteWriter index;
    for (int i = 0; i < frames; ++i) {
        const std::string jpeg = Jpeg(body + static_cast<std::size_t>(i % 2));
        avi.frames.push_back(static_cast<std::int64_t>(moviAt + 8 + movi.Size()));
        index.Text("00dc").U32(0x10).U32(static_cast<std::uint32_t>(movi.Size())).U32(static_cast<std::uint32_t>(jpeg.size()));
        movi.Text("00dc").U32(static_cast<std::uint32_t>(jpeg.size())).Text(jpeg);
        if (jpeg.size() % 2) movi.U8(0);
    }
    avi.bytes = head.Bytes() + ByteWriter().Text("LIST").U32(static_cast<std::uint32_t>(movi.Size())).Text(movi.Bytes()).Bytes();
    avi.index = static_cast<std::int64_t>(avi.bytes.size());
    avi.bytes += ByteWriter().Text("idx1").U32(static_cast<std::uint32_t>(index.Size())).Text(index.Bytes()).Bytes();
    avi.bytes.replace(4, 4, ByteWriter().U32(static_cast<std::uint32_t>(avi.bytes.size() - 8)).Bytes());
    return avi;
}

// An MP4 as ffmpeg writes it with a cover picture attached: the file type
// atom, a free atom, the data, then the movie atom: its header, a track
// (down to its table of chunk offsets), then the user data, whose metadata
// list holds the writer's name and the cover ("covr"), a data atom of type
// 14 whose content is the PNG `cover`. `coverAt`: where the PNG starts.
struct Mp4File {
    std::string bytes;
    std::int64_t moov = 0;
    std::int64_t coverAt = 0;
};
inline Mp4File CoverMp4(const std::string& cover, std::uint32_t data = 3000) {
    const auto atom = [](std::string_view type, const std::string& content) {
        return ByteWriter().U32BE(static_cast<std::uint32_t>(8 + content.size())).Text(type).Bytes() + content;
    };
    const std::string stbl = atom("stbl", atom("stsd", std::string(16, '\0')) +
                                              atom("stco", ByteWriter().U32BE(0).U32BE(1).U32BE(44).Bytes()));
    const std::string trak = atom("trak", atom("tkhd", std::string(84, '\0')) +
                                              atom("mdia", atom("mdhd", std::string(24, '\0')) + atom("minf", stbl)));
    const std::string text = ByteWriter().U32BE(1).U32BE(0).Text("Lavf59.27.100").Bytes();
    const std::string picture = ByteWriter().U32BE(14).U32BE(0).Bytes() + cover;
    const std::string ilst = atom("ilst", atom("\xA9too", atom("data", text)) + atom("covr", atom("data", picture)));
    const std::string hdlr = atom("hdlr", ByteWriter().Fill(8, 0).Text("mdirappl").Fill(9, 0).Bytes());
    const std::string udta = atom("udta", atom("meta", std::string(4, '\0') + hdlr + ilst));
    Mp4File mp4;
    mp4.bytes = ByteWriter().U32BE(28).Text("ftypisom").U32BE(0x200).Text("isomiso2mp41").U32BE(8).Text("free").Bytes();
    mp4.bytes += ByteWriter().U32BE(8 + data).Text("mdat").Fill(data, 0x5C).Bytes();
    mp4.moov = static_cast<std::int64_t>(mp4.bytes.size());
    mp4.bytes += atom("moov", atom("mvhd", std::string(100, '\0')) + trak + udta);
    mp4.coverAt = static_cast<std::int64_t>(mp4.bytes.size() - cover.size());
    return mp4;
}

// AVI headers in the frames of a movie list, each one's own movie list
// going on over the frames after it, then one last frame whose picture (a
// JPEG of `body` bytes of data) ends where the source does: every walk ends
// at that frame and checks its picture.
inline std::string AviHeadsBeforeOneFrame(int headers, std::size_t body) {
    ByteWriter w;
    w.Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(12).Text("hdrlJUNK").U32(0);
    w.Text("LIST").U32(0x00E00000).Text("movi");
    for (int i = 0; i < headers; ++i)
        w.Text("00dc").U32(24).Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(0x00E00000).Text("movi");
    const std::string jpeg = Jpeg(body);
    w.Text("00dc").U32(static_cast<std::uint32_t>(jpeg.size())).Text(jpeg);
    return w.Bytes();
}

inline std::string Mod669(int patterns, std::initializer_list<std::int32_t> samples, std::size_t total = 0) {
    ByteWriter w;
    w.Text("if").Fill(108, 0x20).U8(static_cast<std::uint8_t>(samples.size())).U8(static_cast<std::uint8_t>(patterns));
    w.U8(0).Fill(128, 0xFF).Fill(128, 4).Fill(128, 63);
    std::size_t size = 497 + 25 * samples.size() + 1536 * static_cast<std::size_t>(patterns);
    for (std::int32_t length : samples) {
        w.Fixed("SAMPLE", 13).I32(length).I32(0).I32(0);
        size += static_cast<std::size_t>(length > 0 ? length : 0);
    }
    return Padded(w, total ? total : size);
}

struct ItSample {
    std::int32_t pointer;
    std::int32_t length;
    std::uint8_t flags = 1;  // 1 data present, 2 16-bit, 4 stereo, 8 compressed
};
// An Impulse Tracker module: the header, its offset table, 80-byte sample
// headers right after it; the file is as long as `total`.
inline std::string It(const std::vector<ItSample>& samples, std::size_t total, std::int16_t orders = 2) {
    ByteWriter w;
    w.Text("IMPM").Fixed("song", 26).U16(0x1004).I16(orders).I16(0).I16(static_cast<std::int16_t>(samples.size()));
    w.Fill(192 - 38, 0);
    w.Fill(static_cast<std::size_t>(orders), 0xFF);
    const std::size_t headers = w.Size() + 4 * samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i) w.U32(static_cast<std::uint32_t>(headers + 80 * i));
    for (const ItSample& s : samples) {
        w.Text("IMPS").Fill(14, 0).U8(s.flags).Fill(29, 0).I32(s.length).Fill(20, 0).I32(s.pointer).U32(0);
    }
    return Padded(w, total);
}

// An XM module with one pattern and the given instruments (sample lengths).
inline std::string Xm(std::int32_t headerSize, std::initializer_list<std::initializer_list<std::int32_t>> instruments,
                      std::string_view id = "Extended Module: ", std::int16_t channels = 8, std::size_t tail = 0) {
    ByteWriter w;
    w.Text(id).Fixed("tune", 20).U8(0x1A).Fixed("tracker", 20).U16(0x104).I32(headerSize);
    w.U16(1).U16(0).I16(channels).I16(1).I16(static_cast<std::int16_t>(instruments.size())).Fill(6, 0).Fill(256, 0);
    w.Fill(static_cast<std::size_t>(headerSize + 60) - w.Size(), 0);
    w.I32(9).U8(0).U16(64).U16(100).Fill(100, 0x80);
    for (const auto& samples : instruments) {
        const std::int32_t instrumentSize = samples.size() ? 263 : 29;
        w.I32(instrumentSize).Fixed("inst", 22).U8(0).I16(static_cast<std::int16_t>(samples.size()));
        if (samples.size()) w.I32(40).Fill(static_cast<std::size_t>(instrumentSize) - 33, 0);
        for (std::int32_t length : samples) w.I32(length).I32(0).I32(0).Fill(5, 0).U8(0).Fixed("smp", 22);
        for (std::int32_t length : samples) w.Fill(static_cast<std::size_t>(length), 0x07);
    }
    w.Fill(tail, 0);
    return w.Bytes();
}

// An S3M module laid out the usual tracker way: the header, two orders,
// the parapointers, one instrument record at 112, one packed pattern of
// `packed` bytes (its length word included) at 192, then the sample data at
// the next 16-byte boundary, the last part left unpadded unless `total` asks
// for more. `flags` is the instrument's flags byte (2 stereo, 4 16-bit).
inline std::string S3m(std::uint8_t type, std::int32_t length, std::int16_t packed, std::size_t total = 0,
                       std::uint8_t flags = 0) {
    const std::size_t patternEnd = 192 + static_cast<std::size_t>(packed);
    const std::size_t sampleAt = 16 * ((patternEnd + 15) / 16);
    std::size_t bytes = static_cast<std::size_t>(length) * ((flags & 2) ? 2 : 1) * ((flags & 4) ? 2 : 1);
    ByteWriter w;
    w.Fixed("song", 28).U8(0x1A).U8(16).U16(0).I16(2).I16(1).I16(1).Fill(6, 0).Text("SCRM").Fill(48, 0);
    w.U8(0).U8(0xFF);                     // orders
    w.I16(7);                             // instrument at 112
    w.I16(12);                            // pattern at 192
    w.Fill(112 - w.Size(), 0);
    w.U8(type).Fixed("smp", 12).U8(0).U16(static_cast<std::uint16_t>(sampleAt / 16)).I32(length).Fill(11, 0).U8(flags);
    w.Fill(44, 0).Text(type == 1 ? "SCRS" : "SCRI");
    w.Fill(192 - w.Size(), 0);
    w.I16(packed).Fill(static_cast<std::size_t>(packed) - 2, 0x81);
    if (type == 1) {
        w.Fill(sampleAt - w.Size(), 0);
        w.Fill(bytes, 0x82);
    }
    return Padded(w, total);
}

// `count` MPEG frames of one header; frames filled with 0x00 after their header.
inline std::string MpegFrames(int count, std::uint8_t b1, std::uint8_t b2, std::size_t frameLength) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        std::string frame(frameLength, '\0');
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(b1);
        frame[2] = static_cast<char>(b2);
        frame[3] = static_cast<char>(0x44);
        s += frame;
    }
    return s;
}
// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes a frame.
inline std::string Mp3(int frames) { return MpegFrames(frames, 0xFB, 0x90, 417); }

// MP3 frames, each of which holds at its end the header of a WAVE whose
// sound is MPEG and whose data, from the next frame on, runs a byte past the
// last frame: every walk goes over the frames after its header.
inline std::string WaveHeadsInMpegFrames(int frames) {
    constexpr std::size_t kFrame = 417;
    constexpr std::size_t kHeader = 44;
    std::string s = Mp3(frames);
    for (int i = 0; i + 1 < frames; ++i) {
        const auto data = static_cast<std::uint32_t>((frames - 1 - i) * kFrame + 1);
        ByteWriter w;
        w.Text("RIFF").U32(36 + data).Text("WAVEfmt ").U32(16).U16(0x55).U16(1).U32(44100).U32(16000).U16(1).U16(0);
        w.Text("data").U32(data);
        s.replace((static_cast<std::size_t>(i) + 1) * kFrame - kHeader, kHeader, w.Bytes());
    }
    return s + std::string(2, '\0');
}

// A WAVE of MP3 sound as ffmpeg writes it: the format chunk of MPEG layer
// III (format 0x55, 30 bytes), the fact chunk, the list of the writer's
// name, then the data: `frames` MP3 frames, a pad byte after an odd count.
inline std::string FfmpegMp3Wave(int frames) {
    const std::string sound = Mp3(frames);
    ByteWriter body;
    body.Text("WAVEfmt ").U32(30).U16(0x55).U16(1).U32(44100).U32(16000).U16(1).U16(0).U16(12);
    body.U16(1).U32(2).U16(417).U16(1).U16(1393);
    body.Text("fact").U32(4).U32(static_cast<std::uint32_t>(frames * 1152));
    body.Text("LIST").U32(26).Text("INFOISFT").U32(14).Text("Lavf59.27.100").U8(0);
    body.Text("data").U32(static_cast<std::uint32_t>(sound.size())).Text(sound);
    if (sound.size() % 2) body.U8(0);
    return ByteWriter().Text("RIFF").U32(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

inline std::string Midi(std::initializer_list<std::int32_t> tracks, std::int32_t headerLength = 6, int count = -1) {
    ByteWriter w;
    w.Text("MThd").U32BE(static_cast<std::uint32_t>(headerLength)).U16BE(1);
    w.U16BE(static_cast<std::uint16_t>(count < 0 ? static_cast<int>(tracks.size()) : count)).U16BE(96);
    for (std::int32_t length : tracks) {
        // Note events, then the end of the track.
        w.Text("MTrk").U32BE(static_cast<std::uint32_t>(length)).Fill(static_cast<std::size_t>(std::max(length - 3, 0)), 0x40);
        if (length >= 3) w.U8(0xFF).U8(0x2F).U8(0);
    }
    return w.Bytes();
}

inline std::string Voc(std::initializer_list<std::uint32_t> blocks) {
    ByteWriter w;
    w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
    for (std::uint32_t length : blocks) {
        w.U8(1).U8(length & 0xFF).U8((length >> 8) & 0xFF).U8((length >> 16) & 0xFF).Fill(length, 0x80);
    }
    w.U8(0);
    return w.Bytes();
}

// Random bytes from a seeded generator.
inline std::string RandomBytes(std::mt19937_64& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Random bytes drawn from the signatures' own characters, so that partial and
// overlapping signatures abound.
inline std::string SignatureSoup(std::mt19937_64& rng, std::size_t n) {
    static constexpr std::string_view kAlphabet =
        "BIKMEFORGJNifmdatCrSPWXhJN \xFF\xD8\xE0\xAF\x11\x12\x30\x44\x89\xD7\xCD\xC6\x9A\x00";
    std::string s(n, '\0');
    for (auto& c : s) c = kAlphabet[rng() % kAlphabet.size()];
    return s;
}

}  // namespace cvc::scantest
