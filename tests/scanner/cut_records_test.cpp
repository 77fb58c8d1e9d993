// Files walked record by record cut short by the source or by other files, forms' last chunks, and the fuzz seeds of such cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scanner/cut_records_support.h"

namespace cvc::scantest {
namespace {

// The case of the report: a sound cut in its block, then other files. It
// used to run to the end of the source and end the scan there.
TEST(CutRecords, VocCutInItsSoundThenOtherFiles) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(79);
    const std::string lead = RandomBytes(rng, 1000);
    const std::string voc = EditorVoc().substr(0, 2000);
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    EXPECT_EQ(Scan(folder, lead + voc + wave + png),
              (std::vector<Finding>{{K::Voc, 1000, 2000}, {K::Wave, 3000, 408}, {K::Png, 3408, 117}}));
    // Random bytes after it: its block runs on past the end of the source.
    EXPECT_EQ(Scan(folder, voc + lead), (std::vector<Finding>{{K::Voc, 0, 3000}}));
}

// Each kind cut at its header, in a record's head, in a record's data, at a
// record's end, then followed by a WAVE and a PNG or by the end of the
// source: found from its head to the cut (a record's head it cannot read
// aside), vouched for up to the record the cut is in; the files after it
// whole. Only a file cut where its walk has no record to check is dropped.
TEST(CutRecords, FoundAsFarAsReadAndTheFilesAfterWhole) {
    testkit::TempFolder folder;
    const std::string lead(16, '\x01');
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    for (const CutFile& f : CutFiles()) {
        for (const Cut& c : f.cuts) {
            for (const bool followed : {true, false}) {
                SCOPED_TRACE(testing::Message() << f.what << " cut at " << c.at << (followed ? ", then files" : ""));
                const std::string cut = f.bytes.substr(0, c.at);
                const std::string source = lead + cut + (followed ? wave + png : "");
                const std::int64_t vouched = followed ? c.followed : c.bySource;
                std::vector<Finding> wanted;
                if (vouched >= 0) {
                    const std::int64_t size = followed && c.keptWhenFollowed >= 0 ? c.keptWhenFollowed : n(c.at);
                    wanted.emplace_back(f.kind, n(lead.size()), size);
                }
                if (followed) {
                    wanted.emplace_back(K::Wave, n(lead.size() + c.at), n(wave.size()));
                    wanted.emplace_back(K::Png, n(lead.size() + c.at + wave.size()), n(png.size()));
                }
                EXPECT_EQ(Scan(folder, source), wanted);
                const auto d = DetectAt(source, f.detector, n(lead.size()) + f.signatureAt);
                EXPECT_EQ(d.has_value(), vouched >= 0);
                if (!d || vouched < 0) continue;
                EXPECT_TRUE(d->openEnded);
                EXPECT_EQ(d->vouched, n(lead.size()) + vouched);
            }
        }
        SCOPED_TRACE(testing::Message() << f.what << " whole");
        EXPECT_EQ(Scan(folder, lead + f.bytes + wave + png),
                  (std::vector<Finding>{{f.kind, n(lead.size()), n(f.bytes.size())},
                                        {K::Wave, n(lead.size() + f.bytes.size()), n(wave.size())},
                                        {K::Png, n(lead.size() + f.bytes.size() + wave.size()), n(png.size())}}));
    }
}

// A form's last chunk: nothing after it checks it, so a form cut in it
// ends at the first file the scan finds in it, whatever chunk it is. The
// tag chunk that ffmpeg writes after an AIFF's sound, with the cover in it,
// checks by its own tag, whose size fills it: the form is whole, cover and
// all. Any other last chunk cut and followed by other files (a text, a tag
// that does not fill its chunk) ends where they start.
TEST(CutRecords, FormsLastChunkIsSearchedButATagThatFillsIt) {
    testkit::TempFolder folder;
    const std::string png = Png(60);
    const auto aiff = AiffEndingWith;
    const std::string covered = aiff("ID3 ", Id3Tag(png));
    const std::string loose = aiff("ID3 ", png + std::string(30, '\0'));  // no tag: a picture alone
    const std::string annotated = IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 300}, {"ANNO", 600}});
    const std::string wave = Riff("WAVE", 400);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::size_t coverAt = covered.find("\x89PNG");
    EXPECT_EQ(Scan(folder, covered + wave), (std::vector<Finding>{{K::Iff, 0, n(covered.size())}, {K::Wave, n(covered.size()), 408}}));
    EXPECT_EQ(Scan(folder, loose + wave),
              (std::vector<Finding>{{K::Iff, 0, n(loose.find("\x89PNG"))}, {K::Png, n(loose.find("\x89PNG")), n(png.size())},
                                    {K::Wave, n(loose.size()), 408}}));
    // Cut in the tag before the cover, or in the text.
    const std::size_t cut = coverAt - 8;
    EXPECT_EQ(Scan(folder, covered.substr(0, cut) + wave), (std::vector<Finding>{{K::Iff, 0, n(cut)}, {K::Wave, n(cut), 408}}));
    EXPECT_EQ(Scan(folder, annotated.substr(0, 500) + wave + std::string(400, '\x20')),
              (std::vector<Finding>{{K::Iff, 0, 500}, {K::Wave, 500, 408}}));
    EXPECT_EQ(Scan(folder, annotated + wave), (std::vector<Finding>{{K::Iff, 0, n(annotated.size())}, {K::Wave, n(annotated.size()), 408}}));
}

// A voice file cut in its sound block, then a WAVE, then zero bytes where
// the block's stated end falls: a single zero byte there reads as the
// terminator, which checks nothing of the samples. The sound ends where the
// WAVE starts.
TEST(CutRecords, VocWhoseCutBlockEndsOnAZeroByte) {
    testkit::TempFolder folder;
    const std::string voc = EditorVoc().substr(0, 3000);
    const std::string wave = Riff("WAVE", 400);
    const std::string source = voc + wave + std::string(5000, '\0');
    EXPECT_EQ(Scan(folder, source), (std::vector<Finding>{{K::Voc, 0, 3000}, {K::Wave, 3000, 408}}));
}

// A sound's form holds a sound's chunks. A MIDI file's tracks chain as a
// form's chunks do: after a cut at a chunk's end or 14 bytes before it
// (where the MIDI file's header ends), they were read as the sound's, which
// ran over the MIDI file. Cut anywhere in its chunks' heads and first
// bytes, the MIDI file after it is whole; whole AIFFs of sox and ffmpeg are
// one finding each.
TEST(CutRecords, SoundFormHoldsSoundChunksOnly) {
    testkit::TempFolder folder;
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::string sox = SoxAiff();
    const std::string midi = SequencerMidi();
    EXPECT_EQ(ScanPairs(folder, sox, Positions(1, 200), midi, K::Midi).lost, 0);
    for (const std::string& whole : {sox, FfmpegAiff(300)})
        EXPECT_EQ(Scan(folder, whole + midi), (std::vector<Finding>{{K::Iff, 0, n(whole.size())}, {K::Midi, n(whole.size()), n(midi.size())}}));
}

// Seeds of the scanner's fuzz target (selector byte: the detector, or 18
// for every kind; switches byte; the scanned bytes): each kind cut in a
// record and followed by a WAVE and a PNG. Run with CVC_WRITE_FUZZ_SEEDS=1
// to write them into the source tree.
TEST(CutRecords, FuzzSeedsAreWhatTheBuildersWrite) {
    const std::string after = Riff("WAVE", 40) + Png(8);
    const std::string lead(7, '\x01');
    const auto seed = [&](int selector, const std::string& body) {
        return std::string(1, static_cast<char>(selector)) + std::string(1, '\x02') + lead + body + after;
    };
    std::string all;
    FuzzSeeds seeds;
    std::vector<K> kinds;
    for (const CutFile& f : CutFiles()) {
        if (std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) continue;
        kinds.push_back(f.kind);
        const std::string cut = f.bytes.substr(0, f.cuts[f.cuts.size() / 2].at);
        seeds.emplace_back("cut_" + std::string(f.what), seed(static_cast<int>(f.detector), cut));
        all += cut + after;
    }
    seeds.emplace_back("cut_all", seed(18, all));
    // Writers' layouts: whole metafiles of Inkscape's, a LibreOffice WMF cut
    // before another, a bitmap cut in its pixels, an MP3 cut in a frame's
    // head, an AIFF with its cover tag whole and cut in it.
    std::vector<std::size_t> frames;
    const std::string mp3 = LameMp3(24, frames);
    const std::string covered = AiffEndingWith("ID3 ", Id3Tag(Png(8)));
    seeds.emplace_back("writer_inkscape_emf", seed(static_cast<int>(D::Emf), InkscapeEmf()));
    seeds.emplace_back("writer_inkscape_wmf", seed(static_cast<int>(D::Wmf), InkscapeWmf()));
    seeds.emplace_back("writer_libreoffice_wmf_cut",
                       seed(static_cast<int>(D::Wmf), LibreOfficeWmf(2).substr(0, 2980) + LibreOfficeWmf(1)));
    seeds.emplace_back("writer_bmp_cut_in_pixels", seed(static_cast<int>(D::Bmp), EditorBmp().substr(0, 1500)));
    seeds.emplace_back("writer_mp3_cut_in_a_head", seed(18, mp3.substr(0, frames[22] + 2)));
    seeds.emplace_back("writer_aiff_cover", seed(static_cast<int>(D::Iff), covered + covered.substr(0, covered.size() - 30)));
    // A voice file cut in its sound; an MP3 whose Info header states the
    // length of frames the source cut off.
    std::string info = mp3;
    info.replace(21, 16, ByteWriter().Text("Info").U32BE(3).U32BE(23).U32BE(static_cast<std::uint32_t>(mp3.size())).Bytes());
    seeds.emplace_back("writer_voc_cut_in_its_sound", seed(static_cast<int>(D::Voc), EditorVoc().substr(0, 3000)));
    seeds.emplace_back("writer_mp3_info_cut", seed(18, info.substr(0, frames[12] + 50)));
    // A bitmap cut in its palette before a small one, a metafile cut 15
    // bytes before a record's end before an icon, a sox AIFF cut 14 bytes
    // before its common chunk's end before a MIDI file.
    const std::string inkscape = InkscapeEmf();
    const std::size_t recordEnd = EmfRecordEnds(inkscape)[5];
    seeds.emplace_back("writer_bmp_cut_in_its_palette", seed(18, EditorPaletteBmp().substr(0, 54 + 401) + SmallBmp()));
    seeds.emplace_back("writer_emf_cut_before_an_icon", seed(18, inkscape.substr(0, recordEnd - 15) + IconPng(48)));
    seeds.emplace_back("writer_aiff_cut_before_midi", seed(18, SoxAiff().substr(0, SoxAiff().find("SSND") - 14) + SequencerMidi()));
    ExpectFuzzSeeds("scanner", seeds);
}

}  // namespace
}  // namespace cvc::scantest
