// One harness over every built format of the table: a missing file, the
// entries of a minimal archive read back through its entry source, every
// truncation of it, and the descriptors left open. A new
// driver adds its row here.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <optional>
#include <string>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/minimal_archives.h"
#include "testkit/dta_builder.h"
#include "testkit/recording_prompter.h"
#include "testkit/rez_builder.h"
#include "testkit/skf_builder.h"
#include "testkit/tree_archive_fixtures.h"
#include "testkit/trilobyte_builders.h"
#include "testkit/westwood_builders.h"

using namespace cvc::drivers;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// A minimal archive of a format, with the file name it is opened under.
struct HarnessRow {
    const char* fileName;
    std::function<std::string(const TempFolder&)> minimal;
};

std::string Pack() {
    ByteWriter w;
    w.Text("PACK").U32(12 + 3).U32(2 * 64).Text("abc");
    w.Fixed("maps/a.bsp", 56).U32(12).U32(2);
    w.Fixed("b.txt", 56).U32(14).U32(1);
    return w.Bytes();
}

std::string Wad(const char* magic) {
    ByteWriter w;
    w.Text(magic).U32(1).U32(16).Text("abcd");
    w.U32(12).U32(4).U32(4).U8(0x40).U8(0).U16(0).Fixed("LUMP", 16);
    return w.Bytes();
}

std::string Grp() {
    ByteWriter w;
    w.Text("KenSilverman").U32(1).Fixed("A.TXT", 12).U32(3).Text("abc");
    return w.Bytes();
}

std::string Art() {
    ByteWriter w;
    w.U32(1).U32(0).U32(0).U32(0).I16(2).I16(2).U32(0).Text("abcd");
    return w.Bytes();
}

std::string Dhf() {
    ByteWriter w;
    w.Text("DHF").Fixed("a.txt", 13).U32(2).Text("ab").Fixed("b.txt", 13).U32(1).Text("c");
    return w.Bytes();
}

std::string Hog2() {
    ByteWriter w;
    w.Text("HOG2").U32(1).U32(68 + 48).Fill(56);
    w.Fixed("a.txt", 36).U32(0).U32(3).U32(0).Text("abc");
    return w.Bytes();
}

std::string Pod() {
    ByteWriter w;
    w.U32(2).Fixed("TITLE", 80);
    w.Fixed("dir\\a.txt", 32).U32(2).U32(84 + 80);
    w.Fixed("b.txt", 32).U32(1).U32(84 + 82);
    w.Text("abc");
    return w.Bytes();
}

std::string Snd() {
    ByteWriter w;
    w.U32(1).Fixed(std::string("a\0wav", 5), 40).U32(4 + 48).U32(2).Text("ab");
    return w.Bytes();
}

std::string Sdt() {
    ByteWriter w;
    w.U32(1).U32(8).U32(40).U32(2).Fixed("snd.wav", 16).Fill(16).Text("ab");
    return w.Bytes();
}

std::string Dwfb() {
    ByteWriter w;
    w.Text("DWFB").U32(2).Fill(64).U32(1).Fill(12);
    w.U32(0).U32(88 + 40).U32(8).U32(88 + 48).U32(2).Fill(20);
    w.Fixed("d\\a.txt", 8).Text("ab");
    return w.Bytes();
}

std::string Rffl() {
    ByteWriter dir;
    dir.U32(0).U32(2).ZText("d\\a.txt");
    ByteWriter w;
    w.Text("RFFL").U32(0).U32(1).U32(static_cast<std::uint32_t>(dir.Size())).U32(0).Text(dir.Bytes()).Text("ab");
    return w.Bytes();
}

std::string Cffl() {
    ByteWriter w;
    w.U16(1).ZText("a.wav").Text("RIFF").U32(2).Text("ab").U16(0xFFFF);
    return w.Bytes();
}

std::string Mtf() {
    ByteWriter w;
    w.U32(1).U32(7).Text("d\\a.txt").U32(4 + 4 + 7 + 8).U32(2).Text("ab");
    return w.Bytes();
}

std::string Zip(const TempFolder& dir) {
    const auto path = dir / "made.zip";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    static const char data[] = "abc";
    zip_file_add(za, "d/a.txt", zip_source_buffer(za, data, 3, 0), 0);
    zip_close(za);
    return cvc::testkit::ReadFileBytes(path);
}

std::string Sni() {
    ByteWriter w;
    w.U32(24 + 24 + 2 - 4).Fixed("S.SND", 12).U32(0).U32(1).Fixed("BOOM", 12).U32(0).U32(44).U32(2).Text("ab");
    return w.Bytes();
}

std::string Pff(const char* magic, std::uint32_t recordSize) {
    ByteWriter w;
    w.U32(20).Text(magic).U32(1).U32(recordSize).U32(22).Text("ab");
    w.U32(0).U32(20).U32(2).U32(0).Fixed("a.wav", 16).Fill(recordSize - 32);
    return w.Bytes();
}

std::string Syn() {
    ByteWriter w;
    w.Text("FNYS").U32(1).Fill(8).Fixed("a.bin", 24).U32(48).U32(2).Text("ab");
    return w.Bytes();
}

std::string Zfs() {
    ByteWriter w;
    w.Text("ZFSF").U32(1).U32(0).U32(1).U32(1).U32(0).U32(0).U32(0);
    w.Fixed("a.pcx", 16).U32(68).U32(0).U32(2).U32(0).U32(0).Text("ab");
    return w.Bytes();
}

std::string LemBox() {
    ByteWriter w;
    w.Text("LEMBOX").U32(2).U32(0).U32(12).Text(".\\readme.txt").U32(6).Text("d\\a.lv").U32(0);
    w.U32(52).U32(54).Text("abc");
    return w.Bytes();
}

std::string NascarDat() {
    ByteWriter w;
    w.U16(1).U16(0).U32(2).U32(0).Fixed("ENGINE", 13).U32(29).Text("ab");
    return w.Bytes();
}

std::string Awf() {
    ByteWriter w;
    w.U32(1).U32(268).Fixed("q1.wav", 260).Text("ab");
    return w.Bytes();
}

std::string Bkf() {
    ByteWriter w;
    w.U32(1).Fixed("d\\a.wav", 36).U32(48).U32(2).Text("ab");
    return w.Bytes();
}

std::string Filechnk() {
    ByteWriter w;
    w.Text("FILECHNK").U32(0).U32(0).U32(1).U32(1).Text("a").U32(0).U32(0).U32(37);
    w.Fill(8).U32(48 + 6).Fill(32).Text("RIFFab");
    return w.Bytes();
}

std::string Ddrv() {
    ByteWriter w;
    w.Text("DDRV").U32(14).U16(1).U16(0).Text("ab");
    w.Fill(12).U32(12).U32(2).Fixed("a.pcx", 128).Fill(16);
    return w.Bytes();
}

std::string Gzp() {
    ByteWriter w;
    w.U32(0x6608F101).U32(26).Fill(16).Text("ab");
    w.U32(0).U32(1).U32(0).U32(2).U32(0).U32(8).U16(1).ZText("a.gzm");
    return w.Bytes();
}

std::string Doom(const char* magic) {
    return cvc::testkit::DoomWad({{"E1M1", ""}, {"THINGS", "ab"}, {"BLOCKMAP", "c"}}, magic).Bytes();
}

std::string Vp() { return cvc::testkit::FreespaceVp({{"data", ""}, {"a.tbl", "ab"}, {"..", ""}, {"b", "c"}}).Bytes(); }

std::string Gob2() { return cvc::testkit::JonesGob({{"mat\\a.mat", "ab"}, {"b.cog", "c"}}).Bytes(); }

std::string Gob1() { return cvc::testkit::DarkGob({{"a.lev", "ab"}, {"b.bm", "c"}}).Bytes(); }

std::string Hal() {
    ByteWriter w;
    w.Text("APUK").U32(2).Fill(24);
    w.U32(2).U32(96).U32(0).U32(0).Fixed("a.wav", 16);
    w.U32(1).U32(98).U32(0).U32(0).Fixed("b.pal", 16).Text("abc");
    return w.Bytes();
}

std::string Biff() {
    ByteWriter w;
    w.Text("BIFFV1  ").U32(2).U32(0).U32(0);
    w.U32(1).U32(52).U32(2).U32(1).U32(2).U32(54).U32(1).U32(1003).Text("abc");
    return w.Bytes();
}

std::string Drs() {
    ByteWriter w;
    w.Text("Copyright (c) 1997 Ensemble Studios.").U32(26).Fill(28).U32(76).U32(1);
    w.U32(7).U32(88).U32(4).Text("2.0N");
    return w.Bytes();
}

std::string Far() {
    ByteWriter w;
    w.Text("FAR!byAZ").U32(1).U32(19).Text("abc").U32(2);
    w.U32(2).U32(2).U32(16).U32(7).Text("d\\a.txt").U32(1).U32(1).U32(18).U32(5).Text("b.txt");
    return w.Bytes();
}

std::string Pkr() {
    ByteWriter w;
    w.Text("PKR2").U32(0).U32(1).U32(2).Fixed("d/", 32).U32(0).U32(2);
    w.Fixed("a.bmp", 32).U32(0).U32(152).U32(2).U32(0).Fixed("b.bmp", 32).U32(0).U32(154).U32(1).U32(0).Text("abc");
    return w.Bytes();
}

std::string Xcr() {
    ByteWriter w;
    w.Text("xcr File 1.00").Fill(7).U32(1).U32(28 + 532 + 3);
    w.Fill(256).Fixed("C:\\d\\a.txt", 256).U32(28 + 532).U32(3).Fill(12).Text("abc");
    return w.Bytes();
}

std::string EiRes() {
    ByteWriter w;
    w.U32(0x019CE23C).U32(2).U32(19).U32(12).Text("abc");
    w.U32(0).U32(2).U32(16).U32(0).U16(7).U32(0).U32(0).U32(1).U32(18).U32(0).U16(5).U32(7).Text("d\\a.txtb.txt");
    return w.Bytes();
}

std::string Pbo() {
    ByteWriter w;
    w.ZText("d\\a.txt").Fill(16).U32(2).ZText("b.txt").Fill(16).U32(1).ZText("").Fill(20).Text("abc");
    return w.Bytes();
}

std::string Westwood() {
    std::string bytes = cvc::testkit::WestwoodChain({{14, "A"}, {16, "B"}}, 0).Bytes();
    return bytes + "abc";
}

std::string Rfh(const TempFolder& dir) {
    cvc::testkit::WriteFileBytes(dir / "a.rfd", "abc");
    return cvc::testkit::RfhIndex({{"d\\a.wav", 0, 2}, {"b.txt", 2, 1}}).Bytes();
}

std::string Bag() {
    ByteWriter w = cvc::testkit::Bag({{"a", 16 + 64, 2, 22050, 37}});
    return w.Text("ab").Bytes();
}

std::string Dta(const TempFolder& dir) {
    cvc::testkit::DtaIndex(8, {{"d\\a.bin", 4, 3}, {"b.txt", 7, 1}}).Save(dir / "a.cnt");
    return "DTA_abcd";
}

std::string Rl(const TempFolder& dir) {
    const std::vector<cvc::testkit::RlRecord> records = {{"a.vdx", 0, 2}, {"b.roq", 2, 1}};
    cvc::testkit::WriteFileBytes(dir / "a.gjd", cvc::testkit::GjdFor(records));
    return cvc::testkit::RlIndex(records).Bytes();
}

std::string Rez() {
    using namespace cvc::testkit;
    return BuildRez({RezFile("a", "txt", "ab"), RezFolder("d", {RezFile("b", "jpg", "c")})});
}

// A result file that names itself as the scanned file: its entries are
// ranges of its own bytes, so that it opens under any folder alone.
std::string SelfScanned() {
    cvc::testkit::SkfSpec spec = cvc::testkit::Skf(1, "input.skf", 0);
    spec.entries = {{"head", 199, 1, 5}, {"found", 1, 20, 12}};
    const std::string bytes = cvc::testkit::BuildSkf(spec);
    spec.sourceSize = static_cast<std::int32_t>(bytes.size());
    return cvc::testkit::BuildSkf(spec);
}

std::string Plain(std::string (*make)()) { return make(); }

const std::map<std::string, HarnessRow>& Rows() {
    static const std::map<std::string, HarnessRow> rows = {
        {"PACK", {"a.pak", [](const TempFolder&) { return Pack(); }}},
        {"WAD2", {"a.wad", [](const TempFolder&) { return Wad("WAD2"); }}},
        {"WAD3", {"a.wad", [](const TempFolder&) { return Wad("WAD3"); }}},
        {"KSGRP", {"a.grp", [](const TempFolder&) { return Plain(Grp); }}},
        {"ART", {"a.art", [](const TempFolder&) { return Plain(Art); }}},
        {"HOG", {"a.hog", [](const TempFolder&) { return Plain(Dhf); }}},
        {"HOG2", {"a.hog", [](const TempFolder&) { return Plain(Hog2); }}},
        {"POD", {"a.pod", [](const TempFolder&) { return Plain(Pod); }}},
        {"H3SND", {"a.snd", [](const TempFolder&) { return Plain(Snd); }}},
        {"SDT", {"a.sdt", [](const TempFolder&) { return Plain(Sdt); }}},
        {"DWFB", {"a.wad", [](const TempFolder&) { return Plain(Dwfb); }}},
        {"RFFL", {"a.ffl", [](const TempFolder&) { return Plain(Rffl); }}},
        {"CFFL", {"common.ffl", [](const TempFolder&) { return Plain(Cffl); }}},
        {"MTF", {"a.mtf", [](const TempFolder&) { return Plain(Mtf); }}},
        {"ZIP", {"a.zip", Zip}},
        {"PVOL", {"a.vol", [](const TempFolder&) { return cvc::testkit::MinimalTribesVol().Bytes(); }}},
        {"VOLN", {"a.vol", [](const TempFolder&) { return cvc::testkit::MinimalEarthSiege2Vol().Bytes(); }}},
        {"DIR", {"a.dir", [](const TempFolder&) { return cvc::testkit::MinimalWormsDir().Bytes(); }}},
        {"DNI", {"a.dni", [](const TempFolder&) { return cvc::testkit::MinimalRealmystDni().Bytes(); }}},
        {"SAD", {"a.sad", [](const TempFolder&) { return cvc::testkit::MinimalBlackWhiteSad().Bytes(); }}},
        {"F8P", {"disc1.pak", [](const TempFolder&) { return cvc::testkit::MinimalFinalFantasy8Pak().Bytes(); }}},
        {"MDK-T1", {"a.sni", [](const TempFolder&) { return Plain(Sni); }}},
        {"PFF2", {"a.pff", [](const TempFolder&) { return Pff("PFF2", 36); }}},
        {"PFF3", {"a.pff", [](const TempFolder&) { return Pff("PFF3", 32); }}},
        {"FNYS", {"a.syn", [](const TempFolder&) { return Plain(Syn); }}},
        {"ZFS", {"a.zfs", [](const TempFolder&) { return Plain(Zfs); }}},
        {"LEMBOX", {"a.box", [](const TempFolder&) { return Plain(LemBox); }}},
        {"Nascar DAT", {"a.dat", [](const TempFolder&) { return Plain(NascarDat); }}},
        {"AWF", {"a.awf", [](const TempFolder&) { return Plain(Awf); }}},
        {"BKF", {"a.bkf", [](const TempFolder&) { return Plain(Bkf); }}},
        {"GDAT", {"a.dat", [](const TempFolder&) { return Plain(Filechnk); }}},
        {"DDRV", {"a.res", [](const TempFolder&) { return Plain(Ddrv); }}},
        {"GZP", {"a.gzp", [](const TempFolder&) { return Plain(Gzp); }}},
        {"IWAD", {"a.wad", [](const TempFolder&) { return Doom("IWAD"); }}},
        {"PWAD", {"a.wad", [](const TempFolder&) { return Doom("PWAD"); }}},
        {"VPVP", {"a.vp", [](const TempFolder&) { return Plain(Vp); }}},
        {"GOB 2.0", {"a.gob", [](const TempFolder&) { return Plain(Gob2); }}},
        {"GOB 1.0", {"a.gob", [](const TempFolder&) { return Plain(Gob1); }}},
        {"WWPAK", {"a.tlk", [](const TempFolder&) { return Plain(Westwood); }}},
        {"RFH/RFD", {"a.rfh", Rfh}},
        {"GABA", {"a.bag", [](const TempFolder&) { return Plain(Bag); }}},
        {"DTA/CNT", {"a.dta", Dta}},
        {"RL/GJD", {"a.rl", Rl}},
        {"REZ", {"a.rez", [](const TempFolder&) { return Plain(Rez); }}},
        {"APUK", {"a.hal", [](const TempFolder&) { return Plain(Hal); }}},
        {"BIFF", {"a.bif", [](const TempFolder&) { return Plain(Biff); }}},
        {"DRS", {"a.drs", [](const TempFolder&) { return Plain(Drs); }}},
        {"FAR!", {"a.far", [](const TempFolder&) { return Plain(Far); }}},
        {"PKR2", {"a.pkr", [](const TempFolder&) { return Plain(Pkr); }}},
        {"XCR", {"a.xcr", [](const TempFolder&) { return Plain(Xcr); }}},
        {"EIRES", {"a.res", [](const TempFolder&) { return Plain(EiRes); }}},
        {"PBO", {"a.pbo", [](const TempFolder&) { return Plain(Pbo); }}},
        {"Sift", {"input.skf", [](const TempFolder&) { return Plain(SelfScanned); }}},
    };
    return rows;
}

// The procedure that opens a tag's files (the sound list is reached through
// the FFL reader).
OpenProc ProcedureOf(const FormatRow& row) {
    return FindDriver(row.tag == "CFFL" ? "OpenRFFL" : std::string(row.procedure));
}

OpenOutcome OpenPath(OpenProc proc, const std::filesystem::path& path) {
    cvc::testkit::RecordingProgress progress;
    return proc(OpenRequest{path, &progress, nullptr});
}

}  // namespace

TEST(DriverHarness, EveryFormatHasARow) {
    for (const auto& row : FormatTable()) EXPECT_TRUE(Rows().count(std::string(row.tag))) << row.tag;
}

TEST(DriverHarness, MissingFileTruncationsAndDescriptors) {
    for (const auto& [tag, harness] : Rows()) {
        SCOPED_TRACE(tag);
        const FormatRow& row = FormatOf(tag);
        ASSERT_EQ(row.tag, tag);
        OpenProc proc = ProcedureOf(row);
        ASSERT_NE(proc, nullptr);
        TempFolder dir;
        const std::size_t descriptors = OpenDescriptorCount();

        OpenOutcome missing = OpenPath(proc, dir / harness.fileName);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.refusal().message.key, "ERR201");

        const std::string bytes = harness.minimal(dir);
        const auto path = dir / harness.fileName;
        cvc::testkit::WriteFileBytes(path, bytes);
        {
            cvc::testkit::RecordingProgress progress;
            OpenOutcome whole = proc(OpenRequest{path, &progress, nullptr});
            ASSERT_TRUE(whole.ok());
            // The frame shows the row's first phase before anything else.
            if (row.firstPhase != 0) EXPECT_EQ(progress.phases.substr(0, 1), std::string(1, row.firstPhase));
            const OpenArchive& a = whole.archive();
            EXPECT_EQ(a.FormatTag, tag);
            EXPECT_FALSE(a.entries.empty());
            // Every entry reads back through the archive's source, alone and in a run.
            for (int pass = 0; pass < 2; ++pass) {
                std::optional<EntryRun> run;
                if (pass == 1) run.emplace(a);
                for (const auto& e : a.entries) {
                    auto got = SourceOf(a).Read(a, e, 1 << 20, nullptr);
                    ASSERT_TRUE(got.ok()) << e.Name;
                    EXPECT_EQ(static_cast<std::int64_t>(got.value().size()), e.Size) << e.Name;
                }
            }
        }

        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            cvc::testkit::WriteFileBytes(path, std::string_view(bytes).substr(0, cut));
            OpenOutcome out = OpenPath(proc, path);
            if (!out.ok()) continue;
            if (!out.archive().ArchiveFile) continue;  // read through its library
            // The archive's file: the cut one, or the data file beside a cut index.
            const std::int64_t length = out.archive().ArchiveFile->Size();
            for (const auto& e : out.archive().entries)
                EXPECT_TRUE(InsideFile(e, length)) << "cut at " << cut << ": " << e.Name;
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// Every line of the fuzz list names a built procedure with a harness row
// and a seed folder that holds seeds. With CVC_WRITE_SEEDS=1 the minimal
// archives of the rows are written there as seeds.
TEST(DriverHarness, FuzzListSeeds) {
    const char* sourceDir = std::getenv("CVC_SOURCE_DIR");
    if (!sourceDir) GTEST_SKIP() << "CVC_SOURCE_DIR is not set";
    const std::filesystem::path fuzz = std::filesystem::path(sourceDir) / "fuzz";
    std::ifstream list(fuzz / "drivers.list");
    ASSERT_TRUE(list.good());
    const char* write = std::getenv("CVC_WRITE_SEEDS");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string procedure, extension, seeds;
        fields >> procedure >> extension >> seeds;
        SCOPED_TRACE(line);
        bool covered = false;
        for (const auto& [tag, harness] : Rows()) {
            if (FormatOf(tag).procedure != procedure) continue;
            covered = true;
            if (write && std::string(write) == "1") {
                TempFolder dir;
                std::string name = "minimal_" + tag;
                for (char& c : name)
                    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
                std::filesystem::create_directories(fuzz / "corpus" / seeds);
                cvc::testkit::WriteFileBytes(fuzz / "corpus" / seeds / name, harness.minimal(dir));
            }
        }
        EXPECT_TRUE(covered);
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::is_empty(fuzz / "corpus" / seeds, ec));
        EXPECT_FALSE(ec) << ec.message();
    }
}
