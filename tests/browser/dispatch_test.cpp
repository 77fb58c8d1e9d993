/*
 * Tests how an archive is matched to its open procedure, first as a pure choice and then through
 * OpenHub. The Dispatch tests feed made-up file heads to ChooseOpenProc and ChooseFallbackProc and
 * check the procedure name and the listing separator, with no file on disk. The OpenHub tests
 * write small files, set the ElseOpen and ElseSift options, and mostly put scripted fakes in place
 * of the drivers, so that the calls, the messages and the hand-over to the scanner can be
 * compared. The options live in the settings store, outside the context passed to OpenHub, so a
 * test that depends on them has to set them first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "browser/dispatch.h"
#include "browser/fallback_dispatch.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::browser;
using cvc::drivers::OpenOutcome;
using cvc::drivers::OpenRequest;
using cvc::drivers::Refusal;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// Builds a head as if read from a file. A negative length means the real size of the bytes; any
// other value is claimed as the file length, so a 70000-byte file can be tested with four bytes.
// The bytes are cut to kHeadLength, the length is not.
FileHead Head(std::string bytes, std::int64_t length = -1) {
    FileHead h;
    h.length = length < 0 ? static_cast<std::int64_t>(bytes.size()) : length;
    h.bytes = bytes.substr(0, std::min<std::size_t>(bytes.size(), kHeadLength));
    return h;
}

// Writes the number low byte first: 5 becomes 05 00 00 00 and -7 becomes F9 FF FF FF. The cast to
// unsigned keeps the sign out of the shift.
std::string LE32(std::int32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(n) >> (8 * i)) & 0xFF);
    return s;
}

std::optional<char> Sep(const OpenChoice& c) {
    OpenArchive pbo;
    pbo.separator = '/';
    return ListingSeparator(c.listing, &pbo);
}

// In the tables below this means that the root is not listed at all, which differs from listing it
// with some separator.
constexpr std::optional<char> kNone = std::nullopt;

// One expectation for ChooseOpenProc. A length of -1 takes the size of the head, and an empty
// procedure means that no driver is chosen, in which case the listing value is not compared.
struct ExtCase {
    const char* extension;
    std::string head;
    std::int64_t length;
    const char* procedure;
    std::optional<char> listing;
};

}  // namespace

TEST(Dispatch, EveryExtensionRowAndHubBranch) {
    const std::string junk = "junkjunkjunk";
    // Several rows probe a boundary. For PAK without a known tag the first four bytes count as a
    // little-endian number: 5 in a file of 6 bytes and 65534 in one of 70000 are taken, while 4,
    // 65535, -7 and a number equal to the file length (100 of 100) are not. Heads one byte short
    // of a tag, such as "FILECHN" or "DDR", go to the other reader of that extension or to none.
    // NOB has no reader here in spite of its ZIP head, and "pak" shows that the extension must
    // come in upper case.
    const std::vector<ExtCase> cases = {
        {"ART", junk, -1, "OpenART", '\\'},
        {"AWF", junk, -1, "OpenAWF", '\\'},
        {"BAG", junk, -1, "OpenBAG", '\\'},
        {"BIF", junk, -1, "OpenBIFF", kNone},
        {"BKF", junk, -1, "OpenBKF", '\\'},
        {"BOX", junk, -1, "OpenBOX", '\\'},
        {"CRF", junk, -1, "OpenZIP", '\\'},
        {"GRO", junk, -1, "OpenZIP", '\\'},
        {"PK3", junk, -1, "OpenZIP", '\\'},
        {"ZIP", junk, -1, "OpenZIP", '\\'},
        {"RVI", junk, -1, "OpenZIP", '\\'},
        {"RVR", junk, -1, "OpenZIP", '\\'},
        {"RVM", junk, -1, "OpenZIP", '\\'},
        {"MGZ", junk, -1, "OpenZIP", '\\'},
        {"VL2", junk, -1, "OpenZIP", '\\'},
        {"DAT", "FILECHNK", -1, "OpenGDAT", '\\'},
        {"DAT", "FILECHN", -1, "OpenNascarDAT", '\\'},
        {"DAT", "", -1, "OpenNascarDAT", '\\'},
        {"DIR", junk, -1, "OpenDIR", '\\'},
        {"DNI", junk, -1, "OpenDNI", '\\'},
        {"DRS", junk, -1, "OpenDRS", '\\'},
        {"DTA", junk, -1, "OpenDTA_CNT", '\\'},
        {"FAR", junk, -1, "OpenFAR", '\\'},
        {"FFL", junk, -1, "OpenRFFL", kNone},
        {"GOB", "GOB ", -1, "OpenGOB", '\\'},
        {"GOB", "GOB\n", -1, "OpenDGOB", '\\'},
        {"GOB", "GOB\r", -1, "", kNone},
        {"GOB", "GOB", -1, "", kNone},
        {"GJD", junk, -1, "OpenGJD", '\\'},
        {"GRP", junk, -1, "OpenGRP", '\\'},
        {"GZP", junk, -1, "OpenGZP", '\\'},
        {"HAL", junk, -1, "OpenAPUK", kNone},
        {"HOG", junk, -1, "OpenHOG", '\\'},
        {"MN3", junk, -1, "OpenHOG", '\\'},
        {"SKF", junk, -1, "OpenSKF", kNone},
        {"MTF", junk, -1, "OpenMTF", kNone},
        {"PAC", junk, -1, "OpenZIP", '\\'},
        {"PAC", "", -1, "OpenZIP", '\\'},
        {"PAK", "PACK", -1, "OpenQPACK", '/'},
        {"PAK", LE32(5), 6, "OpenWWPAK", '\\'},
        {"PAK", LE32(65534), 70000, "OpenWWPAK", '\\'},
        {"PAK", LE32(4), 100, "", kNone},
        {"PAK", LE32(65535), 70000, "", kNone},
        {"PAK", LE32(100), 100, "", kNone},
        {"PAK", LE32(-7), 100, "", kNone},
        {"PAK", "F8P!", -1, "OpenFF8", '\\'},
        {"PAK", "F8P", -1, "OpenFF8", '\\'},
        {"PAK", "PAC", -1, "", kNone},
        {"PBO", junk, -1, "OpenPBO", '/'},  // the archive says "/" here
        {"PFF", junk, -1, "OpenPFF", '\\'},
        {"PKR", junk, -1, "OpenPKR", '/'},
        {"POD", junk, -1, "OpenPOD", kNone},
        {"RES", "DDRV", -1, "OpenDDRV", '/'},
        {"RES", "DDR", -1, "OpenEIRES", '\\'},
        {"RES", junk, -1, "OpenEIRES", '\\'},
        {"REZ", junk, -1, "OpenREZ", '\\'},
        {"RFH", junk, -1, "OpenRFH_RFD", '\\'},
        {"RL", junk, -1, "OpenRL", '\\'},
        {"SAD", junk, -1, "OpenSAD", '\\'},
        {"SDT", junk, -1, "OpenSDT", '\\'},
        {"SND", junk, -1, "OpenSND", '\\'},
        {"SNI", junk, -1, "OpenMDK1", '\\'},
        {"SYN", junk, -1, "OpenSYN", '\\'},
        {"TLK", junk, -1, "OpenWWPAK", '\\'},
        {"WAD", "DWFB", -1, "OpenDWFB", '\\'},
        {"WAD", "IWAD", -1, "OpenIWAD", kNone},
        {"WAD", "PWAD", -1, "OpenIWAD", kNone},
        {"WAD", "WAD2", -1, "OpenWAD2", '\\'},
        {"WAD", "WAD3", -1, "OpenWAD2", '\\'},
        {"WAD", "PACK", -1, "", kNone},
        {"WAD", "WAD", -1, "", kNone},
        {"VOL", "PVOL", -1, "ZCR_Tribes.OpenVOL", '\\'},
        {"VOL", "VOLN", -1, "ZCR_EarthSiege2.OpenVOL", '\\'},
        {"VOL", junk, -1, "", kNone},
        {"VP", junk, -1, "OpenVP", '\\'},
        {"XCR", junk, -1, "OpenXCR", '\\'},
        {"ZFS", junk, -1, "OpenZFS", '\\'},
        {"NOB", "PK\x03\x04", -1, "", kNone},
        {"pak", "PACK", -1, "", kNone},
        {"", junk, -1, "", kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " head " + c.head);
        OpenChoice choice = ChooseOpenProc(c.extension, Head(c.head, c.length));
        EXPECT_EQ(choice.procedure, c.procedure);
        // With no procedure there is nothing to list, so the separator is checked only for a real
        // choice.
        if (!choice.procedure.empty()) {
            EXPECT_EQ(Sep(choice), c.listing);
        }
    }

    // Every extension of the table is covered above.
    std::set<std::string> covered;
    for (const auto& c : cases) covered.insert(c.extension);
    // Checks one direction only: a new row in the extension table fails here until it gets a case
    // above, while cases for extensions outside the table, such as NOB, are allowed.
    for (const auto& row : ExtensionTable()) EXPECT_TRUE(covered.count(std::string(row.extension))) << row.extension;
}

// A driver registered under a name that no table uses would never be called.
TEST(Dispatch, EveryRegisteredDriverIsReachedByName) {
    // Collects the names from all three tables, since a driver may be reachable through only one
    // of them.
    std::set<std::string> named;
    for (const auto& row : ExtensionTable()) named.insert(std::string(row.procedure));
    for (const auto& row : HubTable()) named.insert(std::string(row.procedure));
    for (const auto& row : FallbackTable()) named.insert(std::string(row.procedure));
    named.insert("OpenCFFL");  // the FFL reader hands common.ffl on to it
    const auto registered = cvc::drivers::RegisteredDrivers();
    // Without this an empty registry would pass, because the loop below would have nothing to
    // check.
    EXPECT_FALSE(registered.empty());
    for (const auto& name : registered) EXPECT_TRUE(named.count(name)) << name;
}

// The extension is whatever follows the last dot of the whole path, in upper case. Folders are not
// cut off first, so a name without a dot gives the entire path, or the tail after a dot in a
// folder name. Such results match no row of the table.
TEST(Dispatch, ExtensionOfPath) {
    EXPECT_EQ(ExtensionOf("/games/id1/pak0.pak"), "PAK");
    EXPECT_EQ(ExtensionOf("/games/Readme"), "/GAMES/README");
    EXPECT_EQ(ExtensionOf("/games/v1.2/archive"), "2/ARCHIVE");
    EXPECT_EQ(ExtensionOf("x.Zip"), "ZIP");
}

TEST(Dispatch, FallbackSignaturesInOrder) {
    // Both this signature and the next are 36 characters long. The cases that cut them to 35 show
    // that the whole text must be there, not just its beginning.
    const std::string rez = std::string("\r\n") + "RezMgr Version 1 Copyright (C) 199";
    const std::string drs = "Copyright (c) 1997 Ensemble Studios.";
    struct Case {
        std::string head;
        const char* procedure;
        std::optional<char> listing;
    };
    // The strings built with an explicit length of 4 matter where the bytes hold zeros: for PFF a
    // plain literal would end after \x14, and the tag has to stand at offset 4, as "PFF2" at the
    // start is refused. The listing can differ from that of the extension table for the same
    // reader: OpenZIP and OpenWAD2 list nothing here, and OpenDDRV uses a backslash instead of
    // '/'. "DHF" alone is enough for OpenHOG, but "FAR!" needs the four characters after it.
    const std::vector<Case> cases = {
        {std::string("\x3C\xE2\x9C\x01", 4) + "rest", "OpenEIRES", '\\'},
        {"APUKxxxx", "OpenAPUK", kNone},
        {"BIFFV1  ", "OpenBIFF", kNone},
        {"DDRVxxxx", "OpenDDRV", '\\'},
        {"DIR\x1A....", "OpenDIR", '\\'},
        {"Dirt....", "OpenDNI", '\\'},
        {"DTA_....", "OpenDTA_CNT", '\\'},
        {"DWFB....", "OpenDWFB", '\\'},
        {"FAR!byAZ", "OpenFAR", kNone},
        {"FAR!byAX", "", kNone},
        {"FAR!", "", kNone},
        {"FNYS....", "OpenSYN", '\\'},
        {"HOG2....", "OpenHOG", '\\'},
        {"SKFi....", "OpenSKF", kNone},
        {"IWAD....", "OpenIWAD", kNone},
        {"PWAD....", "OpenIWAD", kNone},
        {"KenSilverman....", "OpenGRP", '\\'},
        {"KenSilverma", "", kNone},
        {"KenSxxxxxxxx", "", kNone},
        {"PACK....", "OpenQPACK", '/'},
        {std::string("\x14\0\0\0", 4) + "PFF3....", "OpenPFF", '\\'},
        {std::string("\x14\0\0\0", 4) + "PFF2....", "OpenPFF", '\\'},
        {"PFF2....", "", kNone},
        {std::string("PK\x03\x04", 4) + "....", "OpenZIP", kNone},
        {"PKR2....", "OpenPKR", '/'},
        {"PVOL....", "ZCR_Tribes.OpenVOL", '\\'},
        {rez, "OpenREZ", '\\'},
        {rez.substr(0, 35), "", kNone},
        {"\r\nRez....", "", kNone},
        {"ZFS3....", "OpenZFS", '\\'},
        {"RFFL....", "OpenRFFL", kNone},
        {"VOLN....", "ZCR_EarthSiege2.OpenVOL", '\\'},
        {"VPVP....", "OpenVP", '\\'},
        {"xcr File 1.00 ", "OpenXCR", '\\'},
        {"xcr File 1.0", "", kNone},
        {"WAD2....", "OpenWAD2", kNone},
        {"WAD3....", "OpenWAD2", kNone},
        {"F8P.....", "OpenFF8", '\\'},
        {"DHF.....", "OpenHOG", '\\'},
        {"DHF", "OpenHOG", '\\'},
        {"DH", "", kNone},
        {drs, "OpenDRS", '\\'},
        {drs.substr(0, 35), "", kNone},
        {"", "", kNone},
        {"nothing known here", "", kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        OpenChoice choice = ChooseFallbackProc(Head(c.head));
        EXPECT_EQ(choice.procedure, c.procedure);
        if (!choice.procedure.empty()) {
            EXPECT_EQ(Sep(choice), c.listing);
        }
    }
}

namespace {

// Fake open procedures under the real names, with their behaviour scripted
// per test.
struct Fakes {
    // A name missing here behaves like a driver that was never registered.
    std::map<std::string, std::function<OpenOutcome(const OpenRequest&)>> procs;
    // Filled in order of calling and never cleared by the fakes, so a test that opens several
    // files with one object sees the calls of all of them; such tests look at the outcome's own
    // list instead.
    std::vector<std::string> calls;

    // The returned functions point back to this object, so it must outlive the context they are
    // put in. The map is searched at each lookup, which lets a test add or replace a procedure
    // between two opens.
    DriverLookup Lookup() {
        return [this](std::string_view name) -> OpenFunction {
            auto it = procs.find(std::string(name));
            if (it == procs.end()) return {};
            // A copy, because the function returned below may be called after the characters
            // behind the view are gone.
            std::string n(name);
            auto proc = it->second;
            return [this, n, proc](const OpenRequest& r) {
                // Noted before the procedure runs, so a refusal counts as a call just like a
                // success.
                calls.push_back(n);
                return proc(r);
            };
        };
    }
};

// A successful open whose tag lets a test tell which fake produced the archive.
OpenOutcome Opened(const std::string& tag, char separator = '\\') {
    OpenArchive a;
    a.FormatTag = tag;
    a.separator = separator;
    a.ArchiveFile = std::make_shared<cvc::foundation::BinaryFile>();
    return a;
}

// A refusal with the message key to be shown. The two flags are what a driver passes back to the
// dispatch: skipFallback asks it to stop there, and recognised says that the file was of the
// driver's own kind.
OpenOutcome Refused(const std::string& key, bool skipFallback = false, bool recognised = false) {
    Refusal r;
    r.message.key = key;
    r.skipFallback = skipFallback;
    r.recognised = recognised;
    return r;
}

// Both values are stored as text, which lets tests write settings that are not plain numbers, such
// as "inf".
void SetOptions(const std::string& elseOpen, const std::string& elseSift) {
    auto key = cvc::foundation::SettingsPath("\\Options");
    cvc::foundation::WriteUserKey(key, "ElseOpen", elseOpen);
    cvc::foundation::WriteUserKey(key, "ElseSift", elseSift);
}

std::string MakeFile(TempFolder& dir, const std::string& name, const std::string& bytes) {
    ByteWriter w;
    w.Text(bytes);
    w.Save(dir / name);
    return (dir / name).string();
}

}  // namespace

TEST(OpenHub, MissingFilesFoldersAndHiddenFiles) {
    TempFolder dir;
    Fakes fakes;
    fakes.procs["OpenQPACK"] = [](const OpenRequest&) { return Opened("PACK", '/'); };
    cvc::testkit::RecordingPrompter prompter;
    cvc::testkit::RecordingProgress progress;
    DispatchContext ctx{&progress, &prompter, fakes.Lookup()};
    SetOptions("1", "1");

    // The second path is the folder itself, which must be treated like a file that is not there.
    // The extension passed is PAK both times, so only the missing file keeps OpenQPACK from being
    // called.
    for (std::string missing : {(dir / "none.pak").string(), dir.Path().string()}) {
        // The prompter is shared by both rounds; without clearing, the second would also find the
        // first one's ERR201.
        prompter.asked.clear();
        DispatchOutcome out = OpenHub(missing, "PAK", ctx);
        EXPECT_TRUE(out.missing);
        EXPECT_FALSE(out.scanner);
        EXPECT_TRUE(fakes.calls.empty());
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR201"});
        EXPECT_EQ(prompter.asked[0].message.path, missing);
    }
    EXPECT_EQ(progress.drawn.front(), 0);

    // A leading dot is no reason to report a file as missing.
    std::string hidden = MakeFile(dir, ".hidden.pak", "PACK");
    DispatchOutcome out = OpenHub(hidden, "PAK", ctx);
    EXPECT_FALSE(out.missing);
    ASSERT_TRUE(out.archive);
    EXPECT_EQ(out.archive->FormatTag, "PACK");
    EXPECT_EQ(out.rootListing, '/');
}

TEST(OpenHub, FallbackMatrix) {
    TempFolder dir;
    // A ".grp" without the GRP signature whose head names the PAK reader,
    // which refuses it too.
    std::string path = MakeFile(dir, "bad.grp", "PACK and more");
    // ElseOpen takes "2" as off, whereas ElseSift takes it as on; that is why each list includes a
    // 2.
    for (std::string elseOpen : {"1", "2", "0"})
        for (std::string elseSift : {"0", "2"})
            for (bool skip : {false, true}) {
                SCOPED_TRACE("ElseOpen " + elseOpen + " ElseSift " + elseSift + " skip " + std::to_string(skip));
                SetOptions(elseOpen, elseSift);
                Fakes fakes;
                // The skip flag comes from the reader chosen by extension, the place where it is
                // meant to stop both later steps.
                fakes.procs["OpenGRP"] = [skip](const OpenRequest&) { return Refused("ERR301", skip); };
                fakes.procs["OpenQPACK"] = [](const OpenRequest&) { return Refused("ERR203"); };
                cvc::testkit::RecordingPrompter prompter;
                DispatchOutcome out = OpenHub(path, "GRP", DispatchContext{nullptr, &prompter, fakes.Lookup()});

                std::vector<std::string> expected{"OpenGRP"};
                // With ElseOpen "1" and no skip, the head "PACK" leads on to OpenQPACK, so two
                // calls and two messages are expected. In every other combination OpenGRP stands
                // alone.
                if (!skip && elseOpen == "1") expected.push_back("OpenQPACK");
                EXPECT_EQ(fakes.calls, expected);
                // The outcome's list must agree with what the fakes saw themselves, because later
                // tests rely on it.
                EXPECT_EQ(out.called, expected);
                EXPECT_FALSE(out.archive);
                EXPECT_EQ(out.skipFallback, skip);
                // The scanner depends on ElseSift and the skip flag, not on whether a fallback
                // reader was tried: with ElseOpen "0" and ElseSift "2" it still runs.
                EXPECT_EQ(out.scanner, !skip && elseSift == "2");
                std::vector<std::string> keys{"ERR301"};
                if (expected.size() == 2) keys.push_back("ERR203");
                EXPECT_EQ(prompter.Keys(), keys);
                EXPECT_TRUE(out.rootListing);  // the GRP row lists (an empty list) after its failure
            }
}

TEST(OpenHub, FallbackThatOpensStopsTheScannerAndSetsItsListing) {
    TempFolder dir;
    // ElseSift is on, so a scanner result of false below can only come from the fallback having
    // opened the file.
    SetOptions("1", "1");
    std::string path = MakeFile(dir, "music.nob", std::string("PK\x03\x04", 4) + "zip body");
    Fakes fakes;
    // The fake archive names '/' as its separator, yet the root stays unlisted: the listing
    // follows the fallback row, not the archive.
    fakes.procs["OpenZIP"] = [](const OpenRequest&) { return Opened("ZIP", '/'); };
    DispatchOutcome out = OpenHub(path, "NOB", DispatchContext{nullptr, nullptr, fakes.Lookup()});
    ASSERT_TRUE(out.archive);
    EXPECT_EQ(out.archive->FormatTag, "ZIP");
    EXPECT_FALSE(out.scanner);
    EXPECT_FALSE(out.rootListing);  // the ZIP list stays empty until a folder is chosen

    // A .grp that is really a ZIP: the GRP reader's failure lists (nothing),
    // the ZIP archive found afterwards is not listed, and the GRP reader's
    // refusal is not told.
    std::string grp = MakeFile(dir, "zip.grp", std::string("PK\x03\x04", 4) + "zip body");
    fakes.procs["OpenGRP"] = [](const OpenRequest&) { return Refused("ERR301"); };
    cvc::testkit::RecordingPrompter prompter;
    out = OpenHub(grp, "GRP", DispatchContext{nullptr, &prompter, fakes.Lookup()});
    ASSERT_TRUE(out.archive);
    EXPECT_EQ(out.called, (std::vector<std::string>{"OpenGRP", "OpenZIP"}));
    EXPECT_FALSE(out.rootListing);
    // The first refusal therefore has to be held back until the fallback has had its turn, and is
    // dropped once that one succeeds.
    EXPECT_TRUE(prompter.Keys().empty());

    // A .wad that is really a PAK: the WAD hub passes, the fallback opens it.
    std::string wad = MakeFile(dir, "pak.wad", "PACKxxxx");
    fakes.procs["OpenQPACK"] = [](const OpenRequest&) { return Opened("PACK", '/'); };
    out = OpenHub(wad, "WAD", DispatchContext{nullptr, nullptr, fakes.Lookup()});
    ASSERT_TRUE(out.archive);
    // A single call shows that the WAD step chose no reader of its own for a "PACK" head.
    EXPECT_EQ(out.called, std::vector<std::string>{"OpenQPACK"});
    EXPECT_EQ(out.rootListing, '/');  // its root entries show, as through the PAK hub
}

// The extension PAK and the signature "PACK" both name OpenQPACK, so without a check the same
// reader would run again and its message would appear twice. Neither value of the recognised flag
// may change that, and since nothing opened, the scanner is still asked for.
TEST(OpenHub, ADriverThatRefusedTheFileIsNotCalledTwice) {
    TempFolder dir;
    SetOptions("1", "1");
    std::string path = MakeFile(dir, "broken.pak", "PACK damaged directory");
    for (bool recognised : {true, false}) {
        Fakes fakes;
        fakes.procs["OpenQPACK"] = [recognised](const OpenRequest&) { return Refused("ERR203", false, recognised); };
        cvc::testkit::RecordingPrompter prompter;
        DispatchOutcome out = OpenHub(path, "PAK", DispatchContext{nullptr, &prompter, fakes.Lookup()});
        EXPECT_EQ(fakes.calls.size(), 1u);
        EXPECT_EQ(prompter.Keys().size(), 1u);
        EXPECT_TRUE(out.scanner);
    }
}

// The real drivers, through the real fallback: each refusal box shows once.
TEST(OpenHub, RefusalsOfTheRealDriversShowOnce) {
    TempFolder dir;
    SetOptions("1", "0");
    // Each head carries the signature of the reader that its extension already names, so the
    // fallback would pick that reader a second time.
    struct Case {
        const char* file;
        ByteWriter bytes;
        const char* key;
    };
    std::vector<Case> cases;
    cases.push_back({"cut.pak", ByteWriter().Text("PACK").I32(12), "ERR203"});
    cases.push_back({"reserved.ffl", ByteWriter().Text("RFFL").I32(1).I32(0).I32(0).I32(0), "ERR315"});
    for (auto& c : cases) {
        c.bytes.Save(dir / c.file);
        cvc::testkit::RecordingPrompter prompter;
        const std::string path = (dir / c.file).string();
        // The lookup is left empty, which makes the hub use the registered drivers in place of
        // fakes.
        DispatchOutcome out = OpenHub(path, ExtensionOf(path), DispatchContext{nullptr, &prompter, {}});
        EXPECT_FALSE(out.archive) << c.file;
        EXPECT_EQ(prompter.Keys(), std::vector<std::string>{c.key}) << c.file;
    }
}

TEST(OpenHub, SkipFallbackOnlyCountsFromTheExtensionDispatch) {
    TempFolder dir;
    SetOptions("1", "1");
    // A scanner result file under another extension: its reader gives up
    // after the cancelled question, but the scanner fallback still runs.
    std::string path = MakeFile(dir, "found.bin", "SKFi....");
    Fakes fakes;
    fakes.procs["OpenSKF"] = [](const OpenRequest&) { return Refused("SFT100", true, true); };
    // BIN has no row in the extension table, so OpenSKF is reached by its signature alone, and its
    // wish to skip is not carried into the outcome.
    DispatchOutcome out = OpenHub(path, "BIN", DispatchContext{nullptr, nullptr, fakes.Lookup()});
    EXPECT_EQ(out.called, std::vector<std::string>{"OpenSKF"});
    EXPECT_FALSE(out.skipFallback);
    EXPECT_TRUE(out.scanner);

    std::string skf = MakeFile(dir, "found.skf", "SKFi....");
    // The same refusal, now reached through the SKF row, is honoured and keeps the scanner away.
    out = OpenHub(skf, "SKF", DispatchContext{nullptr, nullptr, fakes.Lookup()});
    EXPECT_TRUE(out.skipFallback);
    EXPECT_FALSE(out.scanner);
}

TEST(OpenHub, UnknownExtensionsAndUnregisteredDrivers) {
    TempFolder dir;
    std::string path = MakeFile(dir, "data.xyz", "nothing known");
    Fakes fakes;
    cvc::testkit::RecordingPrompter prompter;
    // With both options off no later step can take the file, which is the situation that calls for
    // ERRNAR.
    SetOptions("0", "0");
    DispatchOutcome out = OpenHub(path, "XYZ", DispatchContext{nullptr, &prompter, fakes.Lookup()});
    EXPECT_FALSE(out.archive);
    EXPECT_FALSE(out.scanner);
    EXPECT_TRUE(out.called.empty());
    // Nobody took the file and nobody said a word: the dispatch says so.
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERRNAR"});
    EXPECT_EQ(prompter.asked[0].message.path, path);
    prompter.asked.clear();

    // No driver registered under the name: the row takes nothing, the fallbacks decide.
    SetOptions("1", "1");
    std::string box = MakeFile(dir, "levels.box", "LEMBOX");
    // This lookup finds no driver under any name, so the BOX row cannot call its reader.
    out = OpenHub(box, "BOX", DispatchContext{nullptr, &prompter, [](std::string_view) { return OpenFunction(); }});
    EXPECT_FALSE(out.archive);
    EXPECT_TRUE(out.scanner);
    // ERRNAR stays away here, because the scanner is still to take the file.
    EXPECT_TRUE(prompter.asked.empty());

    // Settings never written: ElseOpen on, ElseSift off.
    std::error_code ec;
    // Removes what SetOptions wrote, so the next open runs on the built-in defaults. The call to
    // OpenQPACK then proves ElseOpen on, and the missing scanner proves ElseSift off.
    std::filesystem::remove_all(cvc::foundation::SettingsFolder(), ec);
    fakes.procs["OpenQPACK"] = [](const OpenRequest&) { return Refused("ERR203"); };
    std::string pak = MakeFile(dir, "x.xyz", "PACK");
    out = OpenHub(pak, "XYZ", DispatchContext{nullptr, nullptr, fakes.Lookup()});
    EXPECT_EQ(out.called, std::vector<std::string>{"OpenQPACK"});
    EXPECT_FALSE(out.scanner);

    // ElseSift is on when its number rounds to something other than 0.
    const std::pair<const char*, bool> elseSiftCases[] = {{"0.4", false},  {"0.5", false}, {"0.6", true}, {"-1", true},
                                                          {"1e300", true}, {"inf", false}, {"0x1", false}};
    // "0.5" goes down to 0 and counts as off, "0.6" goes up to 1. The sign does not matter, a
    // number far beyond the integer range still counts as on, and "inf" and "0x1" count as off.
    for (auto [elseSift, scanner] : elseSiftCases) {
        // ElseOpen is off, so the "PACK" head of the file calls no reader and the result depends
        // on ElseSift alone.
        SetOptions("0", elseSift);
        EXPECT_EQ(OpenHub(pak, "XYZ", DispatchContext{nullptr, nullptr, fakes.Lookup()}).scanner, scanner) << elseSift;
    }
}

TEST(OpenHub, PboListsWithItsOwnSeparator) {
    TempFolder dir;
    std::string path = MakeFile(dir, "mission.pbo", "pbo body");
    // Tries both separators, since a row fixed to either one would pass with that one and fail
    // with the other. The fake opens the file at the first step, so the fallback options left by
    // earlier tests do not matter.
    for (char sep : {'/', '\\'}) {
        Fakes fakes;
        fakes.procs["OpenPBO"] = [sep](const OpenRequest&) { return Opened("PBO", sep); };
        DispatchOutcome out = OpenHub(path, "PBO", DispatchContext{nullptr, nullptr, fakes.Lookup()});
        EXPECT_EQ(out.rootListing, sep);
    }
}
