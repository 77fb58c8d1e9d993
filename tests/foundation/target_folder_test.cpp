#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "foundation/target_folder.h"
#include "testkit/byte_writer.h"

using namespace cvc::foundation;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Write(TargetFolder& target, const std::string& relative, const std::string& bytes) {
    auto out = target.Create(relative);
    if (!out) return false;
    return out->Write(bytes.data(), bytes.size()) && out->Close() && target.Keep().ok();
}

}  // namespace

TEST(TargetFolder, NeverWritesThroughALink) {
    TempFolder dir;
    fs::create_directories(dir / "outside");
    WriteFileBytes(dir / "outside/victim.txt", "keep");
    fs::create_directories(dir / "target/real");
    fs::create_directory_symlink(dir / "outside", dir / "target/linked");
    fs::create_directory_symlink(dir / "outside", dir / "target/real/deeper");
    fs::create_symlink(dir / "outside/victim.txt", dir / "target/victim.txt");
    WriteFileBytes(dir / "target/file", "a file where a folder must be");
    fs::create_directories(dir / "target/folder.txt");
    WriteFileBytes(dir / "outside/shared.txt", "shared");
    fs::create_hard_link(dir / "outside/shared.txt", dir / "target/shared.txt");

    auto target = TargetFolder::Open(dir / "target");
    ASSERT_TRUE(target.ok());
    struct Case {
        const char* relative;
        bool written;
        const char* why;  // part of the refusal
    } cases[] = {
        {"linked/x.txt", false, "symbolic link"},
        {"real/deeper/x.txt", false, "symbolic link"},
        {"real/deeper/more/x.txt", false, "symbolic link"},
        {"file/x.txt", false, "a file is in the way"},
        {"folder.txt", false, "a folder of that name"},
        {"../x.txt", false, "not a plain"},
        {"victim.txt", true, ""},  // the link itself is replaced
        {"shared.txt", true, ""},  // a new file; the other name keeps its bytes
        {"real/new/sub/x.txt", true, ""},
        {"real/x.txt", true, ""},
    };
    for (const auto& c : cases) {
        auto out = target->Create(c.relative);
        ASSERT_EQ(out.ok(), c.written) << c.relative;
        if (!out) {
            EXPECT_NE(out.error().detail.find(c.why), std::string::npos) << c.relative << ": " << out.error().detail;
            continue;
        }
        ASSERT_TRUE(out->Write("new", 3));
        out->Close();
        ASSERT_TRUE(target->Keep().ok()) << c.relative;
        EXPECT_EQ(ReadFileBytes(dir / "target" / c.relative), "new") << c.relative;
    }
    EXPECT_FALSE(fs::is_symlink(dir / "target/victim.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "outside/victim.txt"), "keep");
    EXPECT_EQ(ReadFileBytes(dir / "outside/shared.txt"), "shared");
    EXPECT_EQ(Names(dir / "outside"), (std::vector<std::string>{"shared.txt", "victim.txt"}));

    target->Remove("real/x.txt");
    EXPECT_FALSE(fs::exists(dir / "target/real/x.txt"));
}

TEST(TargetFolder, ClaimNumbersLaterFilesOfOneName) {
    TempFolder dir;
    auto target = TargetFolder::Open(dir / "t");
    ASSERT_TRUE(target.ok());
    const std::vector<std::pair<std::string, std::string>> claims = {
        {"a/x.txt", "a/x.txt"},         {"a/x.txt", "a/x (2).txt"}, {"a/x (3).txt", "a/x (3).txt"},
        {"a/x.txt", "a/x (4).txt"},     {"b/x.txt", "b/x.txt"},     {"readme", "readme"},
        {"readme", "readme (2)"},       {".hidden", ".hidden"},     {".hidden", ".hidden (2)"},
    };
    for (const auto& [asked, given] : claims) EXPECT_EQ(target->Claim(asked), given) << asked;
    EXPECT_TRUE(Write(*target, "a/x (4).txt", "4"));
    EXPECT_EQ(ReadFileBytes(dir / "t/a/x (4).txt"), "4");
}

// A file system that folds case finds a file of this run under a second
// name; a hard link to it stands in for that here. The file of this run is
// never replaced: the later one gets the next numbered name.
TEST(TargetFolder, AFileOfThisRunIsNeverReplaced) {
    TempFolder dir;
    fs::create_directories(dir / "t");
    WriteFileBytes(dir / "t/old.txt", "from an earlier run");
    auto target = TargetFolder::Open(dir / "t");
    ASSERT_TRUE(target.ok());
    auto first = target->CreateNew("README.TXT");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->place, "README.TXT");
    ASSERT_TRUE(first->file.Write("upper", 5) && first->file.Close() && target->Keep().ok());
    fs::create_hard_link(dir / "t/README.TXT", dir / "t/readme.txt");
    fs::create_hard_link(dir / "t/old.txt", dir / "t/OLD.TXT");

    auto refused = target->Create("readme.txt");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().detail.find("earlier in this run"), std::string::npos) << refused.error().detail;

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"readme.txt", "readme (2).txt"},  // folded onto README.TXT
        {"readme.txt", "readme (3).txt"},
        {"OLD.TXT", "OLD.TXT"},  // an earlier run's file is replaced as ever
    };
    for (const auto& [asked, given] : cases) {
        auto made = target->CreateNew(asked);
        ASSERT_TRUE(made.ok()) << asked << ": " << made.error().detail;
        EXPECT_EQ(made->place, given) << asked;
        ASSERT_TRUE(made->file.Write(given.data(), given.size()) && made->file.Close());
    }
    EXPECT_EQ(ReadFileBytes(dir / "t/README.TXT"), "upper");
    EXPECT_EQ(ReadFileBytes(dir / "t/readme (2).txt"), "readme (2).txt");
    EXPECT_EQ(ReadFileBytes(dir / "t/old.txt"), "from an earlier run");
}

// A file already at a place stays as it was until the new one is complete
// and kept: a new file that fails takes nothing with it.
TEST(TargetFolder, AnOlderFileStaysUntilTheNewOneIsKept) {
    TempFolder dir;
    fs::create_directories(dir / "t");
    fs::create_directories(dir / "outside");
    WriteFileBytes(dir / "t/kept.txt", "older");
    WriteFileBytes(dir / "t/failed.txt", "older");
    WriteFileBytes(dir / "outside/victim.txt", "keep");
    fs::create_symlink(dir / "outside/victim.txt", dir / "t/link.txt");
    {
        auto target = TargetFolder::Open(dir / "t");
        ASSERT_TRUE(target.ok());
        struct Case {
            const char* relative;
            bool kept;  // else removed as failed
            const char* after;
        } cases[] = {{"failed.txt", false, "older"}, {"kept.txt", true, "new"}};
        for (const auto& c : cases) {
            auto out = target->Create(c.relative);
            ASSERT_TRUE(out.ok()) << c.relative;
            ASSERT_TRUE(out->Write("new", 3) && out->Close());
            EXPECT_EQ(ReadFileBytes(dir / "t" / c.relative), "older") << c.relative;
            if (c.kept)
                EXPECT_TRUE(target->Keep().ok());
            else
                target->Remove(c.relative);
            EXPECT_EQ(ReadFileBytes(dir / "t" / c.relative), c.after) << c.relative;
        }
        // The last file of a run is kept when the run ends.
        ASSERT_TRUE(Write(*target, "link.txt", "new"));
    }
    EXPECT_FALSE(fs::is_symlink(dir / "t/link.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "t/link.txt"), "new");
    EXPECT_EQ(ReadFileBytes(dir / "outside/victim.txt"), "keep");
    EXPECT_EQ(Names(dir / "t"), (std::vector<std::string>{"failed.txt", "kept.txt", "link.txt"}));
}

// The hidden files a killed process left where the file system has no
// unnamed files go when their folder is next written; those of running
// processes and every file of another shape stay.
TEST(TargetFolder, LeftoversOfEndedProcessesAreRemoved) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    TempFolder dir;
    fs::create_directories(dir / "t/sub");
    fs::create_directories(dir / "t" / (".cvc-" + dead + "-AB.part"));
    const std::vector<std::string> left = {".cvc-" + dead + "-1F3A.part", "sub/.cvc-" + dead + "-2B.part"};
    const std::vector<std::string> kept = {".cvc-" + self + "-1F3A.part", ".cvc-" + dead + "-xyz.part",
                                           ".cvc-" + dead + ".part", "notes.part", "untouched/.cvc-" + dead + "-1.part"};
    for (const auto& f : left) WriteFileBytes(dir / "t" / f, "partial");
    for (const auto& f : kept) {
        fs::create_directories((dir / "t" / f).parent_path());
        WriteFileBytes(dir / "t" / f, "keep");
    }
    {
        auto target = TargetFolder::Open(dir / "t");
        ASSERT_TRUE(target.ok());
        ASSERT_TRUE(Write(*target, "new.txt", "1"));
        ASSERT_TRUE(Write(*target, "sub/new.txt", "2"));
    }
    for (const auto& f : left) EXPECT_FALSE(fs::exists(dir / "t" / f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir / "t" / f)) << f;
    EXPECT_TRUE(fs::is_directory(dir / "t" / (".cvc-" + dead + "-AB.part")));
}

// In a folder the run made nothing is looked for before a file is made:
// what turns up at its place meanwhile (another program's file, a name the
// file system folds onto a file of this run) is checked when the file is
// kept, with the same outcome as when it was there before.
TEST(TargetFolder, WhatTurnsUpWhileAFileIsWrittenIsStillChecked) {
    TempFolder dir;
    auto target = TargetFolder::Open(dir / "t");
    ASSERT_TRUE(target.ok());
    const fs::path t = dir / "t";
    auto plain = [](const std::string& bytes) {
        return [bytes](BinaryFile& f, const std::string&) {
            return f.Write(bytes.data(), bytes.size()) ? Status::Ok() : Status(Error{"", "write"});
        };
    };
    std::string place;
    ASSERT_TRUE(target->WriteNew("new/README.TXT", place, plain("upper")).ok());
    struct Case {
        const char* asked;
        std::function<void()> meanwhile;
        bool kept;
        const char* place;
        const char* there;  // the bytes at the asked place afterwards
    } cases[] = {
        {"new/readme.txt", [&] { fs::create_hard_link(t / "new/README.TXT", t / "new/readme.txt"); }, true,
         "new/readme (2).txt", "upper"},
        {"new/locked.txt",
         [&] {
             WriteFileBytes(t / "new/locked.txt", "another program's");
             fs::permissions(t / "new/locked.txt", fs::perms::owner_read);
         },
         false, "new/locked.txt", "another program's"},
        {"new/other.txt", [&] { WriteFileBytes(t / "new/other.txt", "another program's"); }, true, "new/other.txt",
         "new"},
    };
    for (const auto& c : cases) {
        const auto s = target->WriteNew(c.asked, place, [&](BinaryFile& f, const std::string& at) {
            if (at == c.asked) c.meanwhile();
            return f.Write("new", 3) ? Status::Ok() : Status(Error{"", "write"});
        });
        EXPECT_EQ(s.ok(), c.kept) << c.asked << ": " << (s ? "" : s.error().detail);
        EXPECT_EQ(place, c.place) << c.asked;
        EXPECT_EQ(ReadFileBytes(t / c.asked), c.there) << c.asked;
        if (place != c.asked) {
            EXPECT_EQ(ReadFileBytes(t / place), "new") << c.asked;
        }
    }
    EXPECT_EQ(Names(t / "new"),
              (std::vector<std::string>{"README.TXT", "locked.txt", "other.txt", "readme (2).txt", "readme.txt"}));
}
