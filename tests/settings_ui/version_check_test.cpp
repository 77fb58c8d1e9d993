/*
 * Checks the update logic in three steps: reading the description text into a public and a private
 * build, deciding from these and the running revision whether to recommend an update, and
 * completing or judging a download address. The decision table fills its description by hand,
 * while the cases after it feed parsed text straight into the decision.
 */
#include "settings_ui/version_check.h"

#include <gtest/gtest.h>

namespace cvc::settings_ui {
namespace {

TEST(VersionCheck, ParsesRecords) {
    EXPECT_FALSE(ParseUpdateDescription("cvu1|public,90,4.23,http://a/b.zip|"));
    EXPECT_FALSE(ParseUpdateDescription(""));

    // The signature alone is a valid description with blank builds, unlike the refused texts
    // above, which give no result at all.
    auto empty = ParseUpdateDescription("CVU1|");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->publicBuild.version, "");
    EXPECT_EQ(empty->publicBuild.build, 0);

    // Of the public records, 90.5 wins over 88; it is both later and higher, so this input does
    // not tell which counts. The "beta" record and the unfinished last one change neither build.
    auto two = ParseUpdateDescription(
        "CVU1|public,88,4.22b,http://x/old.zip|beta,99,no,http://x/n|public, 90.5x,4.23,http://x/d/new.zip|"
        "private,95,4.23 (Private, test),http://x/p.zip|trailing");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->publicBuild.build, 90.5);
    EXPECT_EQ(two->publicBuild.version, "4.23");
    EXPECT_EQ(two->publicBuild.address, "http://x/d/new.zip");
    // The version text ends at its first ","; the rest goes to the address.
    EXPECT_EQ(two->privateBuild.version, "4.23 (Private");
    EXPECT_EQ(two->privateBuild.address, " test),http://x/p.zip");
    // Text without a number at its start counts as 0; otherwise leading blanks are skipped and
    // reading stops at the second point.
    EXPECT_EQ(LeadingNumber("abc"), 0);
    EXPECT_EQ(LeadingNumber("  12.5.3"), 12.5);
}

TEST(VersionCheck, DecisionTable) {
    UpdateDescription d;
    d.publicBuild = {90, "4.23", "http://x/pub.zip"};
    d.privateBuild = {0, "", ""};
    // One row per decision. In the second, private build 95 beats public 90 and revision 87, so
    // its address is expected; in the third, the revision is already 95 and no address may be set.
    struct Case {
        double privateBuild;
        bool runningPrivate;
        int revision;
        const char* status;
        const char* address;  // nullptr: unchanged
    } cases[] = {
        {0, true, 87, "ICV904", "http://x/pub.zip"},
        {95, true, 87, "ICV904", "http://x/prv.zip"},
        {95, true, 95, "ICV905", nullptr},
        {0, false, 87, "ICV904", "http://x/pub.zip"},
        {0, false, 90, "ICV905", nullptr},  // an equal build is not recommended
        {0, false, 91, "ICV905", nullptr},
    };
    for (const auto& c : cases) {
        // Version and address are filled in even for build 0, so those rows show that the number
        // alone rules the private build out.
        d.privateBuild = {c.privateBuild, "4.24p", "http://x/prv.zip"};
        const auto decision = DecideUpdate(d, c.runningPrivate, c.revision);
        EXPECT_EQ(decision.statusKey, c.status);
        EXPECT_EQ(decision.downloadAddress.has_value(), c.address != nullptr);
        if (c.address) {
            EXPECT_EQ(*decision.downloadAddress, c.address);
        }
        // The label follows the higher build whatever the status: the third row expects "4.24p"
        // although it recommends nothing.
        EXPECT_EQ(decision.latestLabel, c.privateBuild > 90 ? "4.24p" : "4.23");
    }
    // "CVU1|" alone on a private build: an update with nowhere to download from.
    const auto bare = DecideUpdate(*ParseUpdateDescription("CVU1|"), true, 87);
    // Both builds are 0 here, yet a private revision 87 gets the update status, with an address
    // that is present but empty. The same text on a public build gives "ICV905".
    EXPECT_EQ(bare.statusKey, "ICV904");
    EXPECT_EQ(*bare.downloadAddress, "");
    EXPECT_EQ(DecideUpdate(*ParseUpdateDescription("CVU1|"), false, 87).statusKey, "ICV905");
}

TEST(VersionCheck, DownloadAddresses) {
    EXPECT_EQ(DownloadAddress("http://host/dir/file.zip"), "http://host/dir/file.zip");
    // A name without a scheme only gets the prefix, even when it looks like a file and ends up in
    // the host's place.
    EXPECT_EQ(DownloadAddress("file.zip"), "http://file.zip");
    EXPECT_EQ(DownloadAddress("host/file.zip"), "http://host/file.zip");
    EXPECT_TRUE(IsWebAddress("HTTPS://host/x"));
    EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
}

}  // namespace
}  // namespace cvc::settings_ui
