// Headers nested in the records of their own format's chain: detected the same with and without the memo.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scanner/cut_records_support.h"

namespace cvc::scantest {
namespace {

// A format's headers nested in records of its own chain: a header (whose
// length field is given), a record holding bytes, a record no walk steps
// over, and the end of the file's chain.
struct Chain {
    const char* name;
    D detector;
    std::function<std::string(std::int64_t)> head;
    std::function<std::string(const std::string&)> wrap;
    std::string bad;
    std::string end;
};

std::vector<Chain> Chains() {
    const auto emfHead = [](std::int64_t e) {
        ByteWriter w;
        w.I32(1).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(static_cast<std::int32_t>(e)).U32(3);
        return w.U16(1).U16(0).Fill(28).Bytes();
    };
    const auto wmfHead = [](std::int64_t e) {
        ByteWriter w;
        w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
        return w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>((e - 22) / 2)).U16(0).U32(0).I16(0).Bytes();
    };
    return {
        {"voc", D::Voc,
         [](std::int64_t) { return ByteWriter().Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129).Bytes(); },
         [](const std::string& p) { return ByteWriter().U8(2).Text(Le24(p.size())).Text(p).Bytes(); },
         ByteWriter().U8(3).Text(Le24(4)).Fill(4).Bytes(), ByteWriter().U8(0).Bytes()},
        // Sound blocks of one format, each vouched for by the next, but
        // every third, continued samples, which vouch for nothing.
        {"voc of sound blocks", D::Voc,
         [](std::int64_t) { return ByteWriter().Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129).Bytes(); },
         [n = std::make_shared<int>(0)](const std::string& p) {
             return ByteWriter().U8(++*n % 3 ? 1 : 2).Text(Le24(p.size() + 2)).U8(0xA5).U8(0).Text(p).Bytes();
         },
         ByteWriter().U8(3).Text(Le24(4)).Fill(4).Bytes(), ByteWriter().U8(0).Bytes()},
        {"midi", D::Midi,
         [](std::int64_t e) {
             ByteWriter w;
             w.Text("MThd").U32BE(6).U16BE(1).U16BE(static_cast<std::uint16_t>(e % 50)).U16BE(96);
             return w.Text("MTrk").U32BE(3).U8(0xFF).U8(0x2F).U8(0).Bytes();
         },
         [](const std::string& p) { return ByteWriter().Text("MTrk").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes(); },
         ByteWriter().Text("MTrk").U32BE(3).Fill(3).Bytes(), ""},
        {"emf", D::Emf, emfHead,
         [](const std::string& p) { return ByteWriter().U32(70).U32(static_cast<std::uint32_t>(8 + p.size())).Text(p).Bytes(); },
         ByteWriter().U32(0).U32(8).Bytes(), ByteWriter().U32(14).U32(20).Fill(8).U32(20).Bytes()},
        {"wmf", D::Wmf, wmfHead,
         [](const std::string& p) {
             return ByteWriter().U32(static_cast<std::uint32_t>((6 + p.size()) / 2)).U16(0x0626).Text(p).Bytes();
         },
         ByteWriter().U32(1).U16(1).Bytes(), ByteWriter().U32(3).U16(0).Bytes()},
        {"iff", D::Iff,
         [](std::int64_t e) {
             return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(e - 8)).Text("ILBMBMHD").U32BE(0).Bytes();
         },
         [](const std::string& p) { return ByteWriter().Text("JUNK").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes(); },
         ByteWriter().U32(0x04030201).U32BE(0).Bytes(), ""},
    };
}

// Headers nested in the records of a chain, each stating an end somewhere
// along it or past it, now and then a bad record or an end; the source cut
// anywhere and followed by other bytes or not. Every candidate is found or
// dropped as without the memo, with the same extent and vouched for as far.
TEST(CutRecords, SameWithAndWithoutTheMemo) {
    testkit::TempFolder folder;
    for (const Chain& chain : Chains()) {
        SCOPED_TRACE(chain.name);
        for (int seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937_64 rng(static_cast<unsigned>(seed));
            const std::size_t headSize = chain.head(0).size();
            const std::size_t wrapped = chain.wrap(chain.head(0)).size();
            const std::size_t records = 1 + rng() % 200;
            const std::int64_t span = static_cast<std::int64_t>(headSize + records * wrapped);
            std::string source = chain.head(span + static_cast<std::int64_t>(rng() % 3) * 500);
            for (std::size_t k = 0; k < records; ++k) {
                const auto dice = rng() % 40;
                std::string record = chain.wrap(chain.head(0));
                if (dice == 0) record = chain.bad + std::string(wrapped - chain.bad.size(), '\x03');
                else if (dice == 1 && !chain.end.empty()) record = chain.end + std::string(wrapped - chain.end.size(), '\x03');
                else {
                    // Its file ends where a record of the chain ends, near it, or past it.
                    const std::int64_t later = static_cast<std::int64_t>((rng() % (records - k + 2)) * wrapped);
                    const std::int64_t deltas[] = {0, 0, 0, -2, 2, -8, 8, 1000};
                    record = chain.wrap(chain.head(later + static_cast<std::int64_t>(headSize) + deltas[rng() % 8]));
                }
                source += record;
            }
            if (rng() % 2) source.resize(rng() % source.size());
            if (rng() % 2) source += Riff("WAVE", 60) + std::string(rng() % 40, '\x55');
            const auto walk = [&](bool withMemo) {
                testkit::WriteFileBytes(folder / "nested.bin", source);
                auto file = foundation::BinaryFile::Open(folder / "nested.bin", foundation::BinaryFile::Mode::Read);
                scanner::SourceReader reader(*file);
                const scanner::MpegOptions mpeg;
                scanner::DetectorMemo memo;
                scanner::DetectContext context{reader, mpeg, withMemo ? &memo : nullptr};
                std::vector<std::string> results;
                for (const auto& sig : scanner::Signatures()) {
                    if (sig.detector != chain.detector) continue;
                    for (auto at = source.find(sig.bytes); at != std::string::npos; at = source.find(sig.bytes, at + 1)) {
                        const auto d = scanner::Detect(chain.detector, context, static_cast<std::int64_t>(at));
                        results.push_back(std::to_string(at) + ": " +
                                          (d ? std::to_string(d->start) + "+" + std::to_string(d->size) +
                                                   (d->openEnded ? " open, vouched to " + std::to_string(d->vouched) : "")
                                             : "none"));
                    }
                }
                return results;
            };
            ASSERT_EQ(walk(true), walk(false));
        }
    }
}

}  // namespace
}  // namespace cvc::scantest
