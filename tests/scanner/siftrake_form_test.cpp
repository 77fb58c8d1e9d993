/*
 * Checks the decisions behind the scan's form: whether a source or result path is accepted, which
 * names and settings are proposed or carried over, and what options the scan gets. Most tests lay
 * out files in a temporary folder and run tables of cases through one function. Settings are set
 * through scoped objects, and a recording prompter gives the answers and keeps the messages for
 * the test to look at. What depends on file permissions runs as an unprivileged user and reports
 * back as a number, 0 meaning that all went well.
 */
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "foundation/texts.h"
#include "scanner/siftrake_form.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"
#include "testkit/unprivileged.h"

namespace cvc::scantest {
namespace {

namespace settings = foundation::settings;
using scanner::SourceCheck;
using State = SourceCheck::State;

// The files differ in length where it matters, so that the length shows which one was looked at. A
// length of 0 does not by itself mean refusal: the empty file is valid.
TEST(SiftrakeForm, SourceCheck) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "data.bin", "12345");
    testkit::WriteFileBytes(dir / "empty.bin", "");
    testkit::WriteFileBytes(dir / ".hidden", "1");
    testkit::WriteFileBytes(dir / "falcon", "1");
    testkit::WriteFileBytes(dir / "ICON", "12");
    testkit::WriteFileBytes(dir / "take:", "123");
    testkit::WriteFileBytes(dir / "locked.bin", "1");
    std::filesystem::permissions(dir / "locked.bin", std::filesystem::perms::none);
    std::filesystem::create_directory(dir / "shut");
    testkit::WriteFileBytes(dir / "shut" / "inside.bin", "1");
    // Shut only after the file inside was written, as a user bound by permissions could not create
    // it afterwards.
    std::filesystem::permissions(dir / "shut", std::filesystem::perms::none);
    struct Case {
        std::string text;
        State state;
        std::int64_t length;
        std::string why;  // the key of the reason the Search button gives
    };
    // A slash after a folder still names the folder (SFT352), but after a file it names nothing
    // that exists (SFT351). Drive names get no special treatment: "D:" and "C:\" are refused like
    // any missing file.
    const std::vector<Case> cases{
        {(dir / "data.bin").string(), State::Valid, 5, ""},
        {(dir / "empty.bin").string(), State::Valid, 0, ""},
        {dir.Path().string(), State::Invalid, 0, "SFT352"},
        {dir.Path().string() + "/", State::Invalid, 0, "SFT352"},
        {(dir / "data.bin").string() + "/", State::Invalid, 0, "SFT351"},
        {(dir / "missing.bin").string(), State::Invalid, 0, "SFT351"},
        {"", State::Invalid, 0, "SFT350"},
        {(dir / ".hidden").string(), State::Invalid, 0, "SFT353"},
        {(dir / "falcon").string(), State::Valid, 1, ""},
        {(dir / "ICON").string(), State::Valid, 2, ""},
        {(dir / "take:").string(), State::Valid, 3, ""},
        {"D:", State::Invalid, 0, "SFT351"},
        {"C:\\", State::Invalid, 0, "SFT351"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SourceCheck check = scanner::CheckSource(c.text);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.length, c.length);
        // `why` may be null when there is nothing to explain; a null pointer must not reach the
        // string comparison.
        EXPECT_EQ(check.why ? check.why : "", c.why);
    }
    EXPECT_EQ(scanner::SizeText(0), "0 octets");
    // A file the user may not read is there, and said to be unreadable.
    const int unreadable = testkit::AsUnprivilegedUser([&] {
        const SourceCheck check = scanner::CheckSource((dir / "locked.bin").string());
        if (check.state != State::Unreadable) return 1;
        if (!check.why || std::string(check.why) != "SFT354") return 2;
        // One in a folder the user may not look into is not said to be missing.
        const SourceCheck hidden = scanner::CheckSource((dir / "shut" / "inside.bin").string());
        // The state here is Invalid, not Unreadable as for the locked file, but the reason is the
        // same: without access to the folder nobody can tell whether the file exists.
        return hidden.state == State::Invalid && hidden.why && std::string(hidden.why) == "SFT354" ? 0 : 3;
    });
    // 1 means the locked file got the wrong state, 2 the wrong reason, 3 that the file in the shut
    // folder was judged wrongly.
    EXPECT_EQ(unreadable, 0);
    // Without these rights the folder's content could not be deleted afterwards. The locked file
    // needs none: deleting it depends on the rights of its folder.
    std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_all);
}

TEST(SiftrakeForm, SkfNames) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "old.dat", "x");
    testkit::WriteFileBytes(dir / "noext", "x");
    EXPECT_EQ(scanner::ProposedSkfName("C:\\jeux\\data.bin"), "C:\\jeux\\data.skf");
    // The last dot of the whole text counts, even in a folder's name: here everything from ".b" on
    // gives way to ".skf". A text without a dot yields no proposal.
    EXPECT_EQ(scanner::ProposedSkfName("C:\\a.b\\data"), "C:\\a.skf");
    EXPECT_EQ(scanner::ProposedSkfName("/games/data."), "/games/data.skf");
    EXPECT_EQ(scanner::ProposedSkfName("data"), std::nullopt);
    EXPECT_EQ(scanner::SkfNameAfterChange((dir / "old.dat").string()), (dir / "old.skf").string());
    EXPECT_EQ(scanner::SkfNameAfterChange((dir / "new.skf").string()), (dir / "new.skf").string());
    // An existing file without an extension keeps its name, where old.dat beside it turns into
    // old.skf.
    EXPECT_EQ(scanner::SkfNameAfterChange((dir / "noext").string()), (dir / "noext").string());
    EXPECT_EQ(scanner::SkfNameAfterChange(""), "");
}

// Lines are joined by CR LF with none after the last, so an empty list gives an empty text.
TEST(SiftrakeForm, StatusLinesKeepTheLastFour) {
    scanner::StatusLines lines;
    EXPECT_EQ(lines.Text(), "");
    for (const char* line : {"a", "b", "c"}) lines.Add(line);
    EXPECT_EQ(lines.Text(), "a\r\nb\r\nc");
    // The fourth line still fits; the fifth pushes out "a".
    lines.Add("d");
    lines.Add("e");
    EXPECT_EQ(lines.Text(), "b\r\nc\r\nd\r\ne");
    lines.Clear();
    lines.Add("f");
    EXPECT_EQ(lines.Text(), "f");
}

// The former names hold values opposite to what the new ones start with or lack: Iff is absent and
// becomes "1", Wave is "1" and becomes "0". So a former value wins even over one already stored
// under the new name.
TEST(SiftrakeForm, FormerKindNamesMoveOnce) {
    const auto& iff = scanner::TickSetting(scanner::ScanKind::Iff);
    const auto& wave = scanner::TickSetting(scanner::ScanKind::Wave);
    testkit::ScopedSetting lbm(settings::Sift_LBM, "1");
    testkit::ScopedSetting wav(settings::Sift_WAV, "0");
    testkit::ScopedSetting iffNow(iff, std::nullopt);
    testkit::ScopedSetting waveNow(wave, "1");
    scanner::MigrateKindSettings();
    EXPECT_EQ(iff.Text(), "1");
    EXPECT_EQ(wave.Text(), "0");
    // The fallback text comes back because the move removed the former settings.
    EXPECT_EQ(settings::Sift_LBM.Text("absent"), "absent");
    EXPECT_EQ(settings::Sift_WAV.Text("absent"), "absent");
    // Differs from the "1" moved before, so a second move that still found a former value would
    // show.
    iff.Write("0");
    scanner::MigrateKindSettings();
    EXPECT_EQ(iff.Text(), "0");
    // Only "1" ticks; the name of a setting is the item's text.
    testkit::ScopedSetting gif(scanner::TickSetting(scanner::ScanKind::Gif), "yes");
    EXPECT_FALSE(scanner::StoredTick(scanner::ScanKind::Gif));
    EXPECT_EQ(scanner::TickSetting(scanner::ScanKind::Mpeg).name, "Sift_MPGa");
    EXPECT_EQ(scanner::DescriptionOf("BIK"), "BInK Video");
    EXPECT_EQ(scanner::DescriptionOf("XYZ"), "");
}

// The stored buffer length of 65536 comes out as 32000.
TEST(SiftrakeForm, ScanOptionsFromTheForm) {
    testkit::ScopedSetting bufferDefault(settings::BufferDefault, "0");
    testkit::ScopedSetting bufferLen(settings::BufferLen, "65536");
    scanner::SiftrakeForm form;
    form.source = "/games/data.bin";
    form.createSkf = true;
    form.skfPath = "/games/data.skf";
    form.version = 2;
    form.title = " T ";
    form.checksOn = true;
    form.checkLevel = 3;
    scanner::ScanOptions o = scanner::ScanOptionsOf(form);
    EXPECT_EQ(o.bufferLength, 32000);
    ASSERT_TRUE(o.skf);
    // Level 3 gives a check length of 8 and level 0, further down, gives 1. Checks turned off, a
    // level of -1 or version 1 give 0.
    EXPECT_EQ(o.skf->checkLength, 8);
    EXPECT_EQ(o.skf->title, " T ");
    form.version = 1;
    EXPECT_EQ(scanner::ScanOptionsOf(form).skf->checkLength, 0);
    form.createSkf = false;
    // The path and title are still filled in; the switch alone decides whether there are result
    // file options.
    EXPECT_FALSE(scanner::ScanOptionsOf(form).skf);
    EXPECT_EQ(scanner::CheckLengthOf(true, -1), 0);
    EXPECT_EQ(scanner::CheckLengthOf(false, 4), 0);
    EXPECT_EQ(scanner::CheckLengthOf(true, 0), 1);
}

// Each case ends in one of three ways: accepted silently, asked whether to replace an existing
// file, or refused with SFT306 and a reason.
TEST(SiftrakeForm, SkfTarget) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "data.bin", "x");
    testkit::WriteFileBytes(dir / "data.skf", "old");
    scanner::SiftrakeForm form;
    form.source = (dir / "data.bin").string();
    form.createSkf = true;
    struct Case {
        std::string skf;
        std::optional<foundation::Answer> answer;  // the replace question, when asked
        bool accepted;
        std::string refusal;  // the message, when refused outright
        std::string reason;   // what the system said, or the key of our own reason
    };
    // The source is reached through an extra "." here, so comparing the two texts would not reveal
    // that the result file would replace it. The last three rows carry the system's own words.
    const std::vector<Case> cases{
        {(dir / "new.skf").string(), std::nullopt, true, "", ""},
        {(dir / "data.skf").string(), foundation::Answer::Yes, true, "", ""},
        {(dir / "data.skf").string(), foundation::Answer::No, false, "", ""},
        {(dir / "." / "data.bin").string(), std::nullopt, false, "SFT306", "SFT309"},
        {"", std::nullopt, false, "SFT306", "SFT311"},
        {dir.Path().string(), std::nullopt, false, "SFT306", "Is a directory"},
        {(dir / "missing" / "new.skf").string(), std::nullopt, false, "SFT306", "No such file or directory"},
        {(dir / "data.skf" / "new.skf").string(), std::nullopt, false, "SFT306", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skf);
        form.skfPath = c.skf;
        testkit::RecordingPrompter prompter;
        if (c.answer) prompter.answers = {*c.answer};
        EXPECT_EQ(scanner::SkfTargetAccepted(form, prompter), c.accepted);
        // One message at most, either the question or the refusal. The assertion also guards the
        // uses of the first message below.
        ASSERT_EQ(prompter.asked.size(), c.answer || !c.refusal.empty() ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::YesNo);
        }
        if (!c.refusal.empty()) {
            EXPECT_EQ(prompter.asked[0].message.key, c.refusal);
        }
        if (c.reason.starts_with("SFT")) {
            // Our own reason is a sentence of the user's language, not one of the system's.
            EXPECT_EQ(prompter.asked[0].message.detail, "\r\n\r\n" + foundation::GetLanguageText(c.reason));
            EXPECT_EQ(prompter.asked[0].message.reason, "");
        } else if (!c.reason.empty()) {
            EXPECT_EQ(prompter.asked[0].message.path, c.skf);
            // Searched for as a part, since the system's words may stand within a longer text.
            EXPECT_NE(prompter.asked[0].message.reason.find(c.reason), std::string::npos) << prompter.asked[0].message.reason;
        }
        // Judging a target must leave nothing behind, even when it is accepted as in the first
        // case.
        EXPECT_FALSE(std::filesystem::exists(dir / "new.skf"));
    }
    // The path is still the refused one of the last case; without a result file it no longer
    // matters.
    form.createSkf = false;
    testkit::RecordingPrompter quiet;
    EXPECT_TRUE(scanner::SkfTargetAccepted(form, quiet));
}

// A folder the user may not write to, and a source too long for the file's
// 32-bit fields: both are told before the scan, with what stands in the way.
TEST(SiftrakeForm, SkfTargetUnwritableOrTooLong) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "data.bin", "x");
    std::filesystem::create_directory(dir / "locked");
    // Reading and entering stay allowed, so the refusal comes from the missing right to write and
    // not from a failed lookup.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    scanner::SiftrakeForm form;
    form.source = (dir / "data.bin").string();
    form.createSkf = true;
    form.skfPath = (dir / "locked" / "data.skf").string();
    // 1 means the target was accepted, 2 that other messages came, 3 that the reason was not the
    // missing permission.
    const int outcome = testkit::AsUnprivilegedUser([&] {
        testkit::RecordingPrompter prompter;
        if (scanner::SkfTargetAccepted(form, prompter)) return 1;
        if (prompter.Keys() != std::vector<std::string>{"SFT306"}) return 2;
        return prompter.asked[0].message.reason.find("Permission denied") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(outcome, 0);

    testkit::WriteFileBytes(dir / "big.bin", "x");
    // 2147483648 bytes, one more than a signed 32-bit number can hold. The 1 is widened before the
    // shift because the result does not fit an int.
    std::filesystem::resize_file(dir / "big.bin", std::uintmax_t{1} << 31);  // sparse
    form.source = (dir / "big.bin").string();
    form.skfPath = (dir / "big.skf").string();
    testkit::RecordingPrompter prompter;
    EXPECT_FALSE(scanner::SkfTargetAccepted(form, prompter));
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"SFT306"});
    EXPECT_EQ(prompter.asked[0].message.detail, "\r\n\r\n" + foundation::GetLanguageText("SFT310"));
    // This reason is the program's own, so it stands in the detail and the field for the system's
    // words stays empty.
    EXPECT_EQ(prompter.asked[0].message.reason, "");
}

}  // namespace
}  // namespace cvc::scantest
