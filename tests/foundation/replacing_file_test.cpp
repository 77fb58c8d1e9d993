#include "foundation/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testkit/byte_writer.h"

namespace cvc::foundation {
namespace {

std::size_t FilesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplacingFile, ReplacesOnlyWhenCommittedAndKeepsTheMode) {
    testkit::TempFolder dir;
    const auto target = dir / "list.txt";
    testkit::WriteFileBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(file.Write("half"));
        // Abandoned: the target keeps its bytes, the temporary file goes.
    }
    EXPECT_EQ(testkit::ReadFileBytes(target), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);

    ASSERT_TRUE(ReplaceFileContents(target, "new bytes"));
    EXPECT_EQ(testkit::ReadFileBytes(target), "new bytes");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir.Path()), 1u);

    ASSERT_TRUE(ReplaceFileContents(dir / "fresh.txt", "x", false));
    EXPECT_EQ(testkit::ReadFileBytes(dir / "fresh.txt"), "x");
}

TEST(ReplacingFile, FailuresNameTheTarget) {
    testkit::TempFolder dir;
    const auto status = ReplaceFileContents(dir / "missing" / "list.txt", "x");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().detail.find("missing"), std::string::npos);
    // A folder standing where the file should go is not replaced.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_FALSE(ReplaceFileContents(dir / "taken", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

}  // namespace
}  // namespace cvc::foundation
