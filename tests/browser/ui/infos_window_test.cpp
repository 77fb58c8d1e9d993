/*
 * Builds the information window from made-up archive values and checks the texts it shows, the
 * frames it displays and the clicks that close it. Sample supplies the archive and Text reads
 * labels back by object name, so the tests depend on those names staying as they are in the
 * window.
 */
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "browser/ui/infos_window.h"
#include "testkit/byte_writer.h"

namespace cvc::browser {
namespace {

OpenArchive Sample(const std::string& tag) {
    OpenArchive a;
    a.ArchivePath = "/games/id1/R&D pak0.pak";
    a.FormatTag = tag;
    // Differs from the 1234 bytes of the file opened below, so the length in LblData shows which
    // source was used.
    a.ArchiveLength = 777;
    a.entries.resize(3);
    a.driverInfo = {"ZCR_Quake", "OpenQPACK", "3.1 Final", "Corvid", "Quake, Quake 2", "PAK", "Zephyrcore! PLUS"};
    return a;
}

QString Text(QWidget& w, const char* name) {
    // A label that is not found yields a marker text, so the comparison fails instead of a null
    // pointer being followed.
    auto* label = w.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(InfosWindow, ShowsTheArchiveAndItsDriver) {
    testkit::TempFolder dir;
    testkit::ByteWriter bytes;
    bytes.Fill(1234);
    bytes.Save(dir / "x.pak");
    OpenArchive a = Sample("PACK");
    a.ArchiveFile = std::make_shared<foundation::BinaryFile>(
        std::move(foundation::BinaryFile::Open(dir / "x.pak", foundation::BinaryFile::Mode::Read).value()));

    Infos infos(a);
    EXPECT_EQ(infos.objectName(), "Infos");
    EXPECT_EQ(infos.windowTitle(), "Informations");
    EXPECT_EQ(Text(infos, "StrNom"), "Nom:");
    EXPECT_EQ(Text(infos, "LblNom"), "R&D pak0.pak");
    EXPECT_EQ(Text(infos, "LblData"), "3 objet(s) pour 1234 octet(s)");  // the open file's length
    EXPECT_EQ(Text(infos, "LblIntName"), "ZCR_Quake (OpenQPACK)");
    EXPECT_EQ(Text(infos, "LblVersion"), "3.1 Final");
    EXPECT_EQ(Text(infos, "LblGames"), "Quake, Quake 2");
    EXPECT_EQ(Text(infos, "LblExt"), "PAK");
    EXPECT_EQ(Text(infos, "LblComment"), "Zephyrcore! PLUS");
    infos.show();
    // Integer division rounds down: at least 392 wide and, below, 226 high.
    EXPECT_GE(infos.width(), 5880 / 15);  // the designed size is the least
    EXPECT_GE(infos.height(), 3400 / 15);
    EXPECT_FALSE(infos.findChild<QGroupBox*>("frmInfos")->isVisibleTo(&infos));
}

TEST(InfosWindow, ZipLengthScannerFrameAndClicks) {
    OpenArchive zip = Sample("ZIP");
    // With no slash in the path, the whole of it is the name shown.
    zip.ArchivePath = "plain-name";
    Infos z(zip);
    EXPECT_EQ(Text(z, "LblData"), "3 objet(s) pour 777 octet(s)");
    EXPECT_EQ(Text(z, "LblNom"), "plain-name");

    Infos sift(Sample("Sift"));
    // isVisibleTo asks whether the frame would show along with its window, so it can be checked
    // before show().
    EXPECT_TRUE(sift.findChild<QGroupBox*>("frmInfos")->isVisibleTo(&sift));
    sift.show();
    z.show();
    EXPECT_GE(sift.height() - z.height(), 1000 / 15);  // the scanner's frame below the others

    // The title click comes first because it must leave the window open for the click on the
    // version, which closes it.
    QTest::mouseClick(sift.findChild<QLabel*>("lblTitle"), Qt::LeftButton);
    EXPECT_TRUE(sift.isVisible());
    QTest::mouseClick(sift.findChild<QLabel*>("LblVersion"), Qt::LeftButton);
    EXPECT_FALSE(sift.isVisible());

    z.show();
    QTest::mouseClick(z.findChild<QGroupBox*>("FrmDriver"), Qt::LeftButton);
    EXPECT_FALSE(z.isVisible());
}

}  // namespace
}  // namespace cvc::browser
