/*
 * Makes the bytes of one tiny archive per format and hands them out through a map from format tag
 * to file name and builder. A builder runs when a caller invokes `bytes` with a folder: those
 * wrapped by Plain or Written ignore the folder, while the others may put a companion or scratch
 * file there before they return the main file's bytes. Many offsets are literal numbers worked out
 * from the fields before them, so a change to a name, a record or the data means working out the
 * later ones again.
 */
#include "testkit/minimal_archives.h"

#include <zip.h>

#include <cstdint>

#include "testkit/dta_builder.h"
#include "testkit/rez_builder.h"
#include "testkit/skf_builder.h"
#include "testkit/tree_archive_fixtures.h"
#include "testkit/trilobyte_builders.h"
#include "testkit/westwood_builders.h"

namespace cvc::testkit {

namespace {

using Builder = std::function<std::string(const TempFolder&)>;

// Archives that need no companion file: their bytes alone.
Builder Plain(std::string (*make)()) {
    return [make](const TempFolder&) { return make(); };
}
Builder Written(ByteWriter (*make)()) {
    return [make](const TempFolder&) { return make().Bytes(); };
}

// The two names take 6 and 10 bytes with their zeros, so the second record gives 6 as its name's
// place. Each record is 17 bytes, which makes the "voli" length 34.
ByteWriter MinimalTribesVol() {
    const std::string table = std::string("a.txt") + '\0' + "dir\\b.txt" + '\0';
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(static_cast<std::int32_t>(table.size())).Text(table);
    w.Text("voli").I32(34).U32(0).I32(0).I32(0).I32(1).U8(0).U32(0).I32(6).I32(0).I32(2).U8(0);
    return w;
}

// The folder list counts 5 bytes, "dir\" and its zero. The header ends at 23 and two 18-byte
// records follow, so the data starts at 59, the first entry's offset.
ByteWriter MinimalEarthSiege2Vol() {
    ByteWriter w;
    w.Text("VOLN").Fill(6).I16(5).Text(std::string("dir\\") + '\0').I16(2).Fill(4);
    w.Fixed("a.txt", 12).U8(0).U8(1).I32(59).Fixed("b.txt", 12).U8(0).U8(0).I32(70);
    w.Fill(25, 'd');
    return w;
}

// The 40 data bytes lie between 12 and the directory at 52; 4104 zero bytes come before the
// records there. The second entry starts at 12 + 10 = 22. The total size at byte 4 is patched
// last, when it is known.
ByteWriter MinimalWormsDir() {
    ByteWriter w;
    w.Text("DIR\x1A").I32(0).I32(52).Fill(40, 'd').Fill(4104);
    w.I32(12).I32(10).ZText("a.txt").I32(22).I32(5).ZText("gfx\\b.img");
    w.PatchU32(4, static_cast<std::uint32_t>(w.Size()));
    return w;
}

// The unnamed root node (at 28) points at one file record at T = 40.
ByteWriter MinimalRealmystDni() {
    ByteWriter w;
    w.Text("Dirt").I32(0).I32(0).I32(40).Fill(12);
    // 60 is the place of the root's empty name, a single zero byte. "a.txt" follows at 61 and, six
    // bytes on, its one data byte at 67.
    w.I32(60).I32(1).I32(40);
    w.I32(61).I32(0).I32(1).I32(67).I32(0);
    w.U8(0).ZText("a.txt").Text("A");
    return w;
}

// The sample table's length is 4 + 2 * 640 = 1284, a record being a 260-byte name, four numbers
// and 364 bytes of filler. The entries share "wave": one byte at 0, then three at 1.
ByteWriter MinimalBlackWhiteSad() {
    ByteWriter w;
    w.Text("LiOnHeAd").Fixed("LHAudioWaveData", 32).I32(4).Text("wave");
    w.Fixed("LHAudioBankSampleTable", 32).I32(1284).I32(0);
    w.Fixed("a.wav", 260).I32(0).I32(0).I32(1).I32(0).Fill(364);
    w.Fixed("snd\\b.wav", 260).I32(0).I32(0).I32(3).I32(1).Fill(364);
    return w;
}

// The bytes hold no directory: each entry is a "BIKi" mark, the length of what follows it, and
// that many bytes.
ByteWriter MinimalFinalFantasy8Pak() {
    ByteWriter w;
    w.Text("F8P").Fill(5, 0xEE).Text("BIKi").I32(2).Text("hh").Text("BIKi").I32(1).Text("l").Fill(8);
    return w;
}

// The directory comes after the 12-byte header and 3 data bytes, at 15, with two records of 64
// bytes. "b.txt" starts at 12 + 2 = 14.
std::string Pack() {
    ByteWriter w;
    w.Text("PACK").U32(12 + 3).U32(2 * 64).Text("abc");
    w.Fixed("maps/a.bsp", 56).U32(12).U32(2);
    w.Fixed("b.txt", 56).U32(14).U32(1);
    return w.Bytes();
}

// `magic` must have four characters, or the offsets are wrong: the data is at 12 and the directory
// at 12 + 4 = 16.
std::string Wad(const char* magic) {
    ByteWriter w;
    w.Text(magic).U32(1).U32(16).Text("abcd");
    w.U32(12).U32(4).U32(4).U8(0x40).U8(0).U16(0).Fixed("LUMP", 16);
    return w.Bytes();
}

// A record has a name and a size but no offset, so data must follow the records in their order.
std::string Grp() {
    ByteWriter w;
    w.Text("KenSilverman").U32(1).Fixed("A.TXT", 12).U32(3).Text("abc");
    return w.Bytes();
}

// The tile range 0 to 0 is one tile; its 2 by 2 pixels are the four data bytes.
std::string Art() {
    ByteWriter w;
    w.U32(1).U32(0).U32(0).U32(0).I16(2).I16(2).U32(0).Text("abcd");
    return w.Bytes();
}

// Each entry is name, size and data in a row, with neither a count nor an offset, so a wrong size
// would misplace the next name.
std::string Dhf() {
    ByteWriter w;
    w.Text("DHF").Fixed("a.txt", 13).U32(2).Text("ab").Fixed("b.txt", 13).U32(1).Text("c");
    return w.Bytes();
}

// The header is 68 bytes and the single record 48, which puts the data at 116.
std::string Hog2() {
    ByteWriter w;
    w.Text("HOG2").U32(1).U32(68 + 48).Fill(56);
    w.Fixed("a.txt", 36).U32(0).U32(3).U32(0).Text("abc");
    return w.Bytes();
}

// Count and title take 84 bytes and the two 40-byte records 80, so the data starts at 164 and
// "b.txt" two bytes later at 166.
std::string Pod() {
    ByteWriter w;
    w.U32(2).Fixed("TITLE", 80);
    w.Fixed("dir\\a.txt", 32).U32(2).U32(84 + 80);
    w.Fixed("b.txt", 32).U32(1).U32(84 + 82);
    w.Text("abc");
    return w.Bytes();
}

// A zero byte stands between name and extension. The explicit length 5 keeps the string from
// ending at it.
std::string Snd() {
    ByteWriter w;
    w.U32(1).Fixed(std::string("a\0wav", 5), 40).U32(4 + 48).U32(2).Text("ab");
    return w.Bytes();
}

// The record starts at 8 and opens with its own length, 40, so the data lies at 48.
std::string Sdt() {
    ByteWriter w;
    w.U32(1).U32(8).U32(40).U32(2).Fixed("snd.wav", 16).Fill(16).Text("ab");
    return w.Bytes();
}

// The header is 88 bytes and the record 40, so the name is at 128. It takes 8 bytes with its zero,
// which puts the data at 136.
std::string Dwfb() {
    ByteWriter w;
    w.Text("DWFB").U32(2).Fill(64).U32(1).Fill(12);
    w.U32(0).U32(88 + 40).U32(8).U32(88 + 48).U32(2).Fill(20);
    w.Fixed("d\\a.txt", 8).Text("ab");
    return w.Bytes();
}

// The directory is built apart because its length goes into the header in front of it.
std::string Rffl() {
    ByteWriter dir;
    dir.U32(0).U32(2).ZText("d\\a.txt");
    ByteWriter w;
    w.Text("RFFL").U32(0).U32(1).U32(static_cast<std::uint32_t>(dir.Size())).U32(0).Text(dir.Bytes()).Text("ab");
    return w.Bytes();
}

// The entry's size is the one in its own RIFF header. 0xFFFF stands where the number before a next
// entry would be.
std::string Cffl() {
    ByteWriter w;
    w.U16(1).ZText("a.wav").Text("RIFF").U32(2).Text("ab").U16(0xFFFF);
    return w.Bytes();
}

// The data offset is 23: the count, the name length, 7 name characters, then offset and size.
std::string Mtf() {
    ByteWriter w;
    w.U32(1).U32(7).Text("d\\a.txt").U32(4 + 4 + 7 + 8).U32(2).Text("ab");
    return w.Bytes();
}

std::string Zip(const TempFolder& dir) {
    const auto path = dir / "made.zip";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // libzip does not copy this buffer and reads it in zip_close(), so it must still exist then;
    // the last argument 0 keeps libzip from freeing it.
    static const char data[] = "abc";
    zip_file_add(za, "d/a.txt", zip_source_buffer(za, data, 3, 0), 0);
    zip_close(za);
    // The file is written out by zip_close(), so it can be read back only after that call.
    return ReadFileBytes(path);
}

// Offsets and the leading length do not count the first 4 bytes: the data at 48 is given as 44,
// and the 50-byte file as 46.
std::string Sni() {
    ByteWriter w;
    w.U32(24 + 24 + 2 - 4).Fixed("S.SND", 12).U32(0).U32(1).Fixed("BOOM", 12).U32(0).U32(44).U32(2).Text("ab");
    return w.Bytes();
}

// `recordSize` must be at least 32, the bytes of the fields written here; a smaller value would
// wrap in the unsigned subtraction. The data at 20 stands before the directory at 22.
std::string Pff(const char* magic, std::uint32_t recordSize) {
    ByteWriter w;
    w.U32(20).Text(magic).U32(1).U32(recordSize).U32(22).Text("ab");
    w.U32(0).U32(20).U32(2).U32(0).Fixed("a.wav", 16).Fill(recordSize - 32);
    return w.Bytes();
}

// A 16-byte header and a 32-byte record put the data at 48.
std::string Syn() {
    ByteWriter w;
    w.Text("FNYS").U32(1).Fill(8).Fixed("a.bin", 24).U32(48).U32(2).Text("ab");
    return w.Bytes();
}

// The record follows 32 bytes of header and is 36 bytes long, so the data is at 68.
std::string Zfs() {
    ByteWriter w;
    w.Text("ZFSF").U32(1).U32(0).U32(1).U32(1).U32(0).U32(0).U32(0);
    w.Fixed("a.pcx", 16).U32(68).U32(0).U32(2).U32(0).U32(0).Text("ab");
    return w.Bytes();
}

// Names carry their length in front and no size is stored, only the offsets 52 and 54. The first
// entry is thus two bytes long and the last runs to the end of the file.
std::string LemBox() {
    ByteWriter w;
    w.Text("LEMBOX").U32(2).U32(0).U32(12).Text(".\\readme.txt").U32(6).Text("d\\a.lv").U32(0);
    w.U32(52).U32(54).Text("abc");
    return w.Bytes();
}

// Four bytes of header and a 25-byte record give the data offset 29.
std::string NascarDat() {
    ByteWriter w;
    w.U16(1).U16(0).U32(2).U32(0).Fixed("ENGINE", 13).U32(29).Text("ab");
    return w.Bytes();
}

// Only an offset is stored, 8 + 260 = 268, so the entry's bytes run from there to the end of the
// file.
std::string Awf() {
    ByteWriter w;
    w.U32(1).U32(268).Fixed("q1.wav", 260).Text("ab");
    return w.Bytes();
}

// The data offset 48 is the 4-byte count and a record of 36 + 4 + 4 bytes.
std::string Bkf() {
    ByteWriter w;
    w.U32(1).Fixed("d\\a.wav", 36).U32(48).U32(2).Text("ab");
    return w.Bytes();
}

// With a one-letter name the directory is 37 bytes long, and the entry's offset points right
// behind it.
std::string Filechnk() {
    ByteWriter w;
    w.Text("FILECHNK").U32(0).U32(0).U32(1).U32(1).Text("a").U32(0).U32(0).U32(37);
    w.Fill(8).U32(48 + 6).Fill(32).Text("RIFFab");
    return w.Bytes();
}

// The data at 12 stands before the directory, whose offset in the header is 12 + 2 = 14.
std::string Ddrv() {
    ByteWriter w;
    w.Text("DDRV").U32(14).U16(1).U16(0).Text("ab");
    w.Fill(12).U32(12).U32(2).Fixed("a.pcx", 128).Fill(16);
    return w.Bytes();
}

// The directory offset 26 is the 24-byte header plus two data bytes.
std::string Gzp() {
    ByteWriter w;
    w.U32(0x6608F101).U32(26).Fill(16).Text("ab");
    w.U32(0).U32(1).U32(0).U32(2).U32(0).U32(8).U16(1).ZText("a.gzm");
    return w.Bytes();
}

// The empty E1M1 lump is a map marker; the lumps after it, THINGS and BLOCKMAP, belong to that
// map.
std::string Doom(const char* magic) {
    return DoomWad({{"E1M1", ""}, {"THINGS", "ab"}, {"BLOCKMAP", "c"}}, magic).Bytes();
}

// An empty "data" entry opens a folder and ".." closes it, so "a.tbl" lies in the folder and "b"
// in the root.
std::string Vp() { return FreespaceVp({{"data", ""}, {"a.tbl", "ab"}, {"..", ""}, {"b", "c"}}).Bytes(); }

std::string Gob2() { return JonesGob({{"mat\\a.mat", "ab"}, {"b.cog", "c"}}).Bytes(); }

std::string Gob1() { return DarkGob({{"a.lev", "ab"}, {"b.bm", "c"}}).Bytes(); }

// The header and each of the two records take 32 bytes, so the data starts at 96.
std::string Hal() {
    ByteWriter w;
    w.Text("APUK").U32(2).Fill(24);
    w.U32(2).U32(96).U32(0).U32(0).Fixed("a.wav", 16);
    w.U32(1).U32(98).U32(0).U32(0).Fixed("b.pal", 16).Text("abc");
    return w.Bytes();
}

// Entries have numbers for identity and type but no name. The 20-byte header and two 16-byte
// records put the data at 52.
std::string Biff() {
    ByteWriter w;
    w.Text("BIFFV1  ").U32(2).U32(0).U32(0);
    w.U32(1).U32(52).U32(2).U32(1).U32(2).U32(54).U32(1).U32(1003).Text("abc");
    return w.Bytes();
}

// The one file record is at 76 and takes 12 bytes, its number, offset and size, so the data is at
// 88.
std::string Drs() {
    ByteWriter w;
    w.Text("Copyright (c) 1997 Ensemble Studios.").U32(26).Fill(28).U32(76).U32(1);
    w.U32(7).U32(88).U32(4).Text("2.0N");
    return w.Bytes();
}

// The data at 16 comes first and the directory at 19. Each record gives the size twice, then the
// offset and a name with its length in front.
std::string Far() {
    ByteWriter w;
    w.Text("FAR!byAZ").U32(1).U32(19).Text("abc").U32(2);
    w.U32(2).U32(2).U32(16).U32(7).Text("d\\a.txt").U32(1).U32(1).U32(18).U32(5).Text("b.txt");
    return w.Bytes();
}

// The folder record "d/" covers two files from index 0. 16 bytes of header, 40 of folder and 2 *
// 48 of files put the data at 152.
std::string Pkr() {
    ByteWriter w;
    w.Text("PKR2").U32(0).U32(1).U32(2).Fixed("d/", 32).U32(0).U32(2);
    w.Fixed("a.bmp", 32).U32(0).U32(152).U32(2).U32(0).Fixed("b.bmp", 32).U32(0).U32(154).U32(1).U32(0).Text("abc");
    return w.Bytes();
}

// The header is 28 bytes and the record 532, so the data is at 560 and the whole file is 563
// bytes, the size in the header. The path is stored with its drive.
std::string Xcr() {
    ByteWriter w;
    w.Text("xcr File 1.00").Fill(7).U32(1).U32(28 + 532 + 3);
    w.Fill(256).Fixed("C:\\d\\a.txt", 256).U32(28 + 532).U32(3).Fill(12).Text("abc");
    return w.Bytes();
}

// Names stand in one block at the end without separators: "d\a.txt" is 7 characters from 0,
// "b.txt" 5 from 7, and the header gives the block's length, 12.
std::string EiRes() {
    ByteWriter w;
    w.U32(0x019CE23C).U32(2).U32(19).U32(12).Text("abc");
    w.U32(0).U32(2).U32(16).U32(0).U16(7).U32(0).U32(0).U32(1).U32(18).U32(0).U16(5).U32(7).Text("d\\a.txtb.txt");
    return w.Bytes();
}

// An entry with an empty name ends the list. No offsets are stored, so the data must follow in the
// order of the list.
std::string Pbo() {
    ByteWriter w;
    w.ZText("d\\a.txt").Fill(16).U32(2).ZText("b.txt").Fill(16).U32(1).ZText("").Fill(20).Text("abc");
    return w.Bytes();
}

std::string Westwood() {
    std::string bytes = WestwoodChain({{14, "A"}, {16, "B"}}, 0).Bytes();
    return bytes + "abc";
}

// The index alone is returned; its offsets 0 and 2 point into the three bytes of the companion
// "a.rfd".
std::string Rfh(const TempFolder& dir) {
    WriteFileBytes(dir / "a.rfd", "abc");
    return RfhIndex({{"d\\a.wav", 0, 2}, {"b.txt", 2, 1}}).Bytes();
}

// The data follows a 16-byte header and one 64-byte record, hence the offset 80.
std::string Gaba() {
    ByteWriter w = Bag({{"a", 16 + 64, 2, 22050, 37}});
    return w.Text("ab").Bytes();
}

// The index must state the length of the data returned here, 8 bytes. Its entries start behind the
// four characters "DTA_", at 4 and 7.
std::string Dta(const TempFolder& dir) {
    DtaIndex(8, {{"d\\a.bin", 4, 3}, {"b.txt", 7, 1}}).Save(dir / "a.cnt");
    return "DTA_abcd";
}

// Index and data file are made from the same records, so that their offsets agree.
std::string Rl(const TempFolder& dir) {
    const std::vector<RlRecord> records = {{"a.vdx", 0, 2}, {"b.roq", 2, 1}};
    WriteFileBytes(dir / "a.gjd", GjdFor(records));
    return RlIndex(records).Bytes();
}

std::string Rez() {
    using namespace cvc::testkit;
    return BuildRez({RezFile("a", "txt", "ab"), RezFolder("d", {RezFile("b", "jpg", "c")})});
}

// A result file that names itself as the scanned file: its entries are
// ranges of its own bytes, so that it opens under any folder alone.
std::string SelfScanned() {
    SkfSpec spec = Skf(1, "input.skf", 0);
    spec.entries = {{"head", 199, 1, 5}, {"found", 1, 20, 12}};
    // The first build, with a source size of 0, only measures the file; the second writes that
    // length in. This holds as long as the value does not change the length.
    const std::string bytes = BuildSkf(spec);
    spec.sourceSize = static_cast<std::int32_t>(bytes.size());
    return BuildSkf(spec);
}

}  // namespace

const std::map<std::string, MinimalArchive>& MinimalArchives() {
    // Built at the first call and kept for the run. The names are tied to the builders: "a.rfh",
    // "a.dta" and "a.rl" match the companions written as "a.rfd", "a.cnt" and "a.gjd", and
    // "input.skf" is the name SelfScanned puts into its own bytes. Builders that take a magic need
    // a lambda, since Plain accepts only functions without arguments.
    static const std::map<std::string, MinimalArchive> archives = {
        {"PACK", {"a.pak", Plain(Pack)}},
        {"WAD2", {"a.wad", [](const TempFolder&) { return Wad("WAD2"); }}},
        {"WAD3", {"a.wad", [](const TempFolder&) { return Wad("WAD3"); }}},
        {"KSGRP", {"a.grp", Plain(Grp)}},
        {"ART", {"a.art", Plain(Art)}},
        {"HOG", {"a.hog", Plain(Dhf)}},
        {"HOG2", {"a.hog", Plain(Hog2)}},
        {"POD", {"a.pod", Plain(Pod)}},
        {"H3SND", {"a.snd", Plain(Snd)}},
        {"SDT", {"a.sdt", Plain(Sdt)}},
        {"DWFB", {"a.wad", Plain(Dwfb)}},
        {"RFFL", {"a.ffl", Plain(Rffl)}},
        {"CFFL", {"common.ffl", Plain(Cffl)}},
        {"MTF", {"a.mtf", Plain(Mtf)}},
        {"ZIP", {"a.zip", Zip}},
        {"PVOL", {"a.vol", Written(MinimalTribesVol)}},
        {"VOLN", {"a.vol", Written(MinimalEarthSiege2Vol)}},
        {"DIR", {"a.dir", Written(MinimalWormsDir)}},
        {"DNI", {"a.dni", Written(MinimalRealmystDni)}},
        {"SAD", {"a.sad", Written(MinimalBlackWhiteSad)}},
        {"F8P", {"disc1.pak", Written(MinimalFinalFantasy8Pak)}},
        {"MDK-T1", {"a.sni", Plain(Sni)}},
        {"PFF2", {"a.pff", [](const TempFolder&) { return Pff("PFF2", 36); }}},
        {"PFF3", {"a.pff", [](const TempFolder&) { return Pff("PFF3", 32); }}},
        {"FNYS", {"a.syn", Plain(Syn)}},
        {"ZFS", {"a.zfs", Plain(Zfs)}},
        {"LEMBOX", {"a.box", Plain(LemBox)}},
        {"Nascar DAT", {"a.dat", Plain(NascarDat)}},
        {"AWF", {"a.awf", Plain(Awf)}},
        {"BKF", {"a.bkf", Plain(Bkf)}},
        {"GDAT", {"a.dat", Plain(Filechnk)}},
        {"DDRV", {"a.res", Plain(Ddrv)}},
        {"GZP", {"a.gzp", Plain(Gzp)}},
        {"IWAD", {"a.wad", [](const TempFolder&) { return Doom("IWAD"); }}},
        {"PWAD", {"a.wad", [](const TempFolder&) { return Doom("PWAD"); }}},
        {"VPVP", {"a.vp", Plain(Vp)}},
        {"GOB 2.0", {"a.gob", Plain(Gob2)}},
        {"GOB 1.0", {"a.gob", Plain(Gob1)}},
        {"WWPAK", {"a.tlk", Plain(Westwood)}},
        {"RFH/RFD", {"a.rfh", Rfh}},
        {"GABA", {"a.bag", Plain(Gaba)}},
        {"DTA/CNT", {"a.dta", Dta}},
        {"RL/GJD", {"a.rl", Rl}},
        {"REZ", {"a.rez", Plain(Rez)}},
        {"APUK", {"a.hal", Plain(Hal)}},
        {"BIFF", {"a.bif", Plain(Biff)}},
        {"DRS", {"a.drs", Plain(Drs)}},
        {"FAR!", {"a.far", Plain(Far)}},
        {"PKR2", {"a.pkr", Plain(Pkr)}},
        {"XCR", {"a.xcr", Plain(Xcr)}},
        {"EIRES", {"a.res", Plain(EiRes)}},
        {"PBO", {"a.pbo", Plain(Pbo)}},
        {"Sift", {"input.skf", Plain(SelfScanned)}},
    };
    return archives;
}

}  // namespace cvc::testkit
