#include <gtest/gtest.h>
#include <optional>
#include <sys/fsuid.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "conversion/ui/convert_windows.h"
#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/window_texts.h"
#include "pictures/palette_files.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/qt_targa.h"
#include "testkit/recording_prompter.h"
#include "testkit/unprivileged.h"
#include "testkit/wad_builder.h"
#include "testkit/window_waits.h"

namespace cvc::conversion {
namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;
using testkit::TempFolder;
using testkit::WadLump;

// Keeps what the save dialog was asked to propose.
class SavePrompter : public testkit::RecordingPrompter {
public:
    std::vector<foundation::FileDialogRequest> saveRequests;
    std::optional<fs::path> SaveFile(const foundation::FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return RecordingPrompter::SaveFile(request);
    }
};

struct ConvertWindows : ::testing::Test {
    TempFolder dir;
    SavePrompter prompter;
    std::unique_ptr<browser::MainWindow> w;

    void SetUp() override {
        w = std::make_unique<browser::MainWindow>();
        w->OverridePrompter(&prompter);
        w->resize(800, 600);
        w->show();
        settings::ConvertDir.Write("");
        settings::ConvertMDir.Write("");
    }
    void Open(const testkit::ByteWriter& file, const std::string& name) {
        file.Save(dir / name);
        browser::OpenArchivePath(*w, (dir / name).string());
        ASSERT_NE(w->Archive(), nullptr) << name;
    }
    int RowOf(const std::string& text) {
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r)
            if (w->ContentModel()->RowAt(r).text == text) return r;
        ADD_FAILURE() << text;
        return -1;
    }
    void Select(const std::vector<int>& rows) {
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(w->ContentModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QModelIndex first = w->ContentModel()->index(rows.front(), 0);
        sel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        emit w->ContentList()->clicked(first);
    }
    // Triggers a menu item whose window runs modally, and drives that window
    // from inside its own event loop.
    template <typename Window, typename Drive>
    void TriggerModal(const char* item, Drive drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr) << item;
            drive(*window);
            driven = true;
            if (window->isVisible()) window->reject();
        });
        w->Action(item)->trigger();
        EXPECT_TRUE(driven) << item;
    }
};

// Qt reads the bitmap itself; the Targa forms go through our own reader.
QImage Load(const fs::path& path) {
    const std::string bytes = testkit::ReadFileBytes(path);
    if (path.extension() == ".tga") return testkit::DecodeTga(bytes);
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP");
}

std::string OwnColours() {
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += {static_cast<char>(i), '\x09', static_cast<char>(200)};
    return palette;
}

// A Quake texture opened in the main window goes out in all five forms
// through the menu items; the pictures read back with the chosen palette's
// colours.
TEST_F(ConvertWindows, WadLumpConvertsToEveryForm) {
    const fs::path user = foundation::UserDataDir();
    fs::create_directories(user);
    testkit::WriteFileBytes(user / "q2.kpal",
                            pictures::KPALBytes("Quake 2", "me", pictures::Palette{}));  // what WAL indexes
    Open(testkit::WadFile("WAD2", {{"PALETTE", 0x40, std::string(768, '\0')},
                                   {"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)}}),
         "gfx.wad");
    Select({RowOf("BRICK")});
    struct Case {
        const char* item;
        const char* captionKey;
        const char* target;
        const char* file;
    } cases[] = {
        {"Pop_Edit_Extract_BMP", "CNVBMP", "BMP", "brick.bmp"},   {"Pop_Edit_Extract_TGA", "CNVTGA", "TGA", "brick.tga"},
        {"Pop_Edit_Extract_TGA24", "CNVT24", "T24", "brick24.tga"}, {"Pop_Edit_Extract_WAL", "CNVWAL", "WAL", "brick.wal"},
        {"Pop_Edit_Extract_M8", "CNVM8", "M8", "brick.m8"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(w->Action(c.item)->isVisible()) << c.item;
        prompter.files.push_back(dir / c.file);
        TriggerModal<ExtractConvert>(c.item, [&](ExtractConvert& window) {
            EXPECT_EQ(window.windowTitle(), foundation::LanguageText(c.captionKey));
            EXPECT_EQ(window.Target(), c.target);
            window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(1);  // the VGA palette
            window.Save();
        });
        EXPECT_TRUE(fs::exists(dir / c.file)) << c.item;
    }
    EXPECT_EQ(settings::ConvertDir.Text(), (dir / "brick.m8").string());

    const auto vga = pictures::GetCommonPalette(2);
    ASSERT_TRUE(vga.ok());
    for (const char* file : {"brick.bmp", "brick.tga", "brick24.tga"}) {
        const QImage image = Load(dir / file);
        ASSERT_EQ(image.size(), QSize(8, 8)) << file;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int index = 10 + 8 * y + x;
                ASSERT_EQ(image.pixel(x, y), qRgb((*vga)[3 * index], (*vga)[3 * index + 1], (*vga)[3 * index + 2]))
                    << file << " " << x << "," << y;
            }
    }
    // The mip forms carry the texture's name and all four levels.
    const std::string wal = testkit::ReadFileBytes(dir / "brick.wal");
    EXPECT_EQ(wal.substr(0, 5), std::string("brick", 5));
    EXPECT_GE(wal.size(), 64u + 16 + 4 + 1);
    EXPECT_GE(testkit::ReadFileBytes(dir / "brick.m8").size(), 64u + 16 + 4 + 1 + 768);

    // Without the palette of Quake 2 the WAL form is refused and says so.
    fs::remove(user / "q2.kpal");
    fs::remove(dir / "brick.wal");
    prompter.files.push_back(dir / "brick.wal");
    TriggerModal<ExtractConvert>("Pop_Edit_Extract_WAL", [&](ExtractConvert& window) {
        window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(1);
        window.Save();
    });
    EXPECT_FALSE(fs::exists(dir / "brick.wal"));
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back().message.key, "CNV009");
}

// A fresh install holds no palette of any game: the windows take none, say
// so and point to the palette manager, and OK waits for the user's choice.
// A palette imported there under the game's name is taken at once.
TEST_F(ConvertWindows, NoPaletteIsTakenThatTheUserDidNotChoose) {
    const fs::path user = foundation::UserDataDir();
    fs::create_directories(user);
    fs::remove(user / "quake.kpal");
    Open(testkit::WadFile("WAD2", {{"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)}}), "gfx.wad");
    Select({RowOf("BRICK")});
    ExtractConvert one(*w);
    ExtractConvertM many(*w);
    for (QDialog* window : std::initializer_list<QDialog*>{&one, &many}) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        auto* list = window->findChild<QComboBox*>("lstPalette");
        auto* note = window->findChild<QLabel*>("lblNoPalette");
        auto* manager = window->findChild<QPushButton*>("cmdGestPAL");
        auto* ok = window->findChild<QPushButton*>("cmdOk");
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().startsWith("Aucune palette de ce jeu")) << note->text().toStdString();
        EXPECT_TRUE(note->text().endsWith("\nQuake"));
        EXPECT_TRUE(manager->isVisible());
        EXPECT_FALSE(ok->isEnabled());
        list->setCurrentIndex(0);  // the user's own choice
        EXPECT_FALSE(note->isVisible());
        EXPECT_FALSE(manager->isVisible());
        EXPECT_TRUE(ok->isEnabled());
        list->setCurrentIndex(-1);
        EXPECT_FALSE(ok->isEnabled());
    }
    EXPECT_FALSE(one.findChild<QLabel*>("Preview")->isVisible());
    one.Save();
    many.Run();
    EXPECT_TRUE(prompter.saveRequests.empty());
    EXPECT_TRUE(prompter.asked.empty());

    // The palette manager, opened from the window, imports the game's palette.
    QTimer::singleShot(0, [&] {
        testkit::WriteFileBytes(user / "quake.kpal", pictures::KPALBytes("Quake", "me", pictures::Palette{}));
        if (QWidget* manager = QApplication::activeModalWidget()) manager->close();
    });
    many.findChild<QPushButton*>("cmdGestPAL")->click();
    EXPECT_EQ(many.findChild<QComboBox*>("lstPalette")->currentText(), "Quake *User*");
    EXPECT_FALSE(many.findChild<QLabel*>("lblNoPalette")->isVisible());
    EXPECT_TRUE(many.findChild<QPushButton*>("cmdOk")->isEnabled());
    ExtractConvert again(*w);
    EXPECT_EQ(again.findChild<QComboBox*>("lstPalette")->currentText(), "Quake *User*");
    EXPECT_FALSE(again.findChild<QLabel*>("Preview")->pixmap().isNull());
    fs::remove(user / "quake.kpal");
}

TEST_F(ConvertWindows, HalfLifeTextureNeedsNoPalette) {
    const std::string own = OwnColours();
    Open(testkit::WadFile("WAD3", {{"BRICK", 0x43, testkit::MipTexLump("BRICK", 8, 10, &own)}}), "hl.wad");
    Select({RowOf("BRICK")});
    ExtractConvert window(*w);
    auto* list = window.findChild<QComboBox*>("lstPalette");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "Aucune palette necessaire");
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(window.findChild<QSlider*>("SlideLum")->isEnabled());
    auto* preview = window.findChild<QLabel*>("Preview");
    const QImage shown = preview->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 9, 200)) << "the texture's own colours";
    EXPECT_GT(preview->width(), 8) << "an 8-pixel texture is shown enlarged";
}

// The preview follows the slider: at -255 every colour is black.
TEST_F(ConvertWindows, PreviewFollowsTheBrightness) {
    testkit::ByteWriter art;
    art.I32(1).I32(0).I32(0).I32(0).I16(2).I16(3).I32(0).Text("\x05\x06\x07\x08\x09\x0A");
    Open(art, "tiles.art");
    Select({0});
    ExtractConvert window(*w);
    auto* list = window.findChild<QComboBox*>("lstPalette");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->currentIndex(), list->findText("Duke Nukem 3D"));
    auto* preview = window.findChild<QLabel*>("Preview");
    list->setCurrentIndex(1);
    EXPECT_NE(preview->pixmap().toImage().pixel(0, 0), qRgb(0, 0, 0));
    window.findChild<QSlider*>("SlideLum")->setValue(-255);
    EXPECT_EQ(preview->pixmap().toImage().pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(ConvertWindows, SaveProposesTheNameAndKeepsTheWindowOnFailure) {
    Open(testkit::WadFile("WAD2", {{"TEXTURE.WAD.LMP", 0x44, testkit::MipTexLump("T", 8, 0)},
                                   {"BAR", 0x42, testkit::ByteWriter().I32(131072).I32(1).Text("xx").Bytes()}}),
         "gfx.wad");
    settings::ConvertDir.Write("/out/old.bmp");
    Select({RowOf("TEXTURE.WAD.LMP")});
    {
        ExtractConvert window(*w);
        window.SetTarget("T24");
        window.show();
        window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
        window.Save();  // the dialog is cancelled: nothing happens
        ASSERT_EQ(prompter.saveRequests.size(), 1u);
        EXPECT_EQ((prompter.saveRequests[0].startFolder / prompter.saveRequests[0].fileName).string(),
                  "/out/TEXTURE.WAD.TGA");
        EXPECT_EQ(prompter.saveRequests[0].title, "Fichier de destination");
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(settings::ConvertDir.Text(), "/out/old.bmp");
    }
    // A picture 131072 pixels wide is refused: the box names it, the window
    // stays open, nothing is written or stored.
    Select({RowOf("BAR")});
    ExtractConvert window(*w);
    window.SetTarget("BMP");
    window.show();
    window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
    prompter.files.push_back(dir / "bar.bmp");
    window.Save();
    EXPECT_TRUE(window.isVisible());
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back().message.key, "ERR442");
    EXPECT_FALSE(fs::exists(dir / "bar.bmp"));
    EXPECT_EQ(settings::ConvertDir.Text(), "/out/old.bmp");
}

// The save dialog pointed at the open archive, itself or through a link:
// the box gives the reason, the window stays, the archive keeps its bytes
// and stays open.
TEST_F(ConvertWindows, TheOpenArchiveIsNeverWrittenOver) {
    Open(testkit::WadFile("WAD2", {{"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)}}), "gfx.wad");
    const std::string before = testkit::ReadFileBytes(dir / "gfx.wad");
    fs::create_symlink(dir / "gfx.wad", dir / "link.bmp");
    Select({RowOf("BRICK")});
    ExtractConvert window(*w);
    window.SetTarget("BMP");
    window.show();
    window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
    for (const fs::path& target : {dir / "gfx.wad", dir / "link.bmp"}) {
        prompter.files.push_back(target);
        window.Save();
        EXPECT_TRUE(window.isVisible());
        ASSERT_FALSE(prompter.asked.empty());
        EXPECT_EQ(prompter.asked.back().message.key, "CNV950");
        EXPECT_EQ(prompter.asked.back().message.reason,
                  target.string() + ": " + foundation::GetLanguageText("EXTARC"));
        EXPECT_EQ(testkit::ReadFileBytes(dir / "gfx.wad"), before);
        EXPECT_EQ(settings::ConvertDir.Text(), "");
    }
    ASSERT_NE(w->Archive(), nullptr);
    EXPECT_EQ(w->ContentModel()->rowCount(), 1);
}

// Files are reached as an unprivileged user for a while, in this thread
// only: the windows go on running in this process (a forked child could not
// paint, as Qt's drawing threads stay behind), and permission bits bind even
// when the suite runs as root.
class UnprivilegedFiles {
public:
    UnprivilegedFiles() {
        if (::geteuid() != 0) return;
        testkit::GiveTree(testkit::EnvironmentRoot(), testkit::kUnprivilegedId);
        ::setfsgid(testkit::kUnprivilegedId);
        ::setfsuid(testkit::kUnprivilegedId);
        active_ = true;
    }
    ~UnprivilegedFiles() {
        if (!active_) return;
        ::setfsuid(0);
        ::setfsgid(0);
        testkit::GiveTree(testkit::EnvironmentRoot(), 0);
    }

private:
    bool active_ = false;
};

// A folder the user may not write in: the single window says which picture
// could not be converted to which file, with the system's reason; the batch
// says the folder and its reason once, every picture counted as not tried.
// No internal routine name and no generic error text reach the user.
TEST_F(ConvertWindows, AFolderWithoutWritePermissionIsToldWithTheReason) {
    Open(testkit::WadFile("WAD2", {{"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)},
                                   {"STONE", 0x44, testkit::MipTexLump("STONE", 8, 20)}}),
         "gfx.wad");
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    Select({RowOf("BRICK"), RowOf("STONE")});
    // The unprivileged user reads palettes from the user's folder only.
    const fs::path user = foundation::UserDataDir();
    fs::create_directories(user);
    testkit::WriteFileBytes(user / "quake.kpal", pictures::KPALBytes("Quake", "me", pictures::Palette{}));
    const std::string generic = foundation::GetLanguageText("ERR001");
    ExtractConvert one(*w);
    one.SetTarget("BMP");
    one.show();
    ASSERT_EQ(one.findChild<QComboBox*>("lstPalette")->currentText(), "Quake *User*");
    ExtractConvertM many(*w);
    many.SetTarget("BMP");
    {
        UnprivilegedFiles unprivileged;
        prompter.files.push_back(locked / "brick.bmp");
        one.Save();
        EXPECT_TRUE(one.isVisible());
        ASSERT_EQ(prompter.asked.size(), 1u);
        const foundation::Message& m = prompter.asked.back().message;
        const std::string text = foundation::MessageText(m);
        EXPECT_EQ(text.rfind(foundation::GetLanguageText("CNV950") + " BRICK\r\n\r\n" + (locked / "brick.bmp").string() +
                                 "\r\n\r\n",
                             0),
                  0u)
            << text;
        EXPECT_NE(m.reason.find("Permission denied"), std::string::npos) << text;
        EXPECT_EQ(text.find("CmdOk_Click"), std::string::npos) << text;
        EXPECT_EQ(text.find(generic), std::string::npos) << text;
    }
    {
        UnprivilegedFiles unprivileged;
        prompter.files.push_back(locked);
        many.Run();
        ASSERT_EQ(prompter.asked.size(), 2u);
        const foundation::Message& m = prompter.asked.back().message;
        const std::string text = foundation::MessageText(m) + "\n" + foundation::MessageItems(m);
        // The folder refuses every row: its reason is said once, not per row.
        EXPECT_EQ(text.rfind(foundation::GetLanguageText("EXT951") + "\r\n\r\n0 ", 0), 0u) << text;
        const std::string reason = locked.string() + ": Permission denied";
        EXPECT_NE(text.find(reason + "\r\n2 " + foundation::GetLanguageText("EXTNTR")), std::string::npos) << text;
        EXPECT_EQ(text.find("Permission denied"), text.rfind("Permission denied")) << text;
        for (const char* name : {"BRICK: ", "STONE: "}) EXPECT_EQ(text.find(name), std::string::npos) << text;
    }
    EXPECT_TRUE(testkit::NamesIn(locked).empty());
    fs::remove(user / "quake.kpal");
}

// Escape closes the conversion windows, and the palette windows opened from
// them and from the preview, as their Cancel or close box does.
TEST_F(ConvertWindows, EscapeClosesTheConversionAndPaletteWindows) {
    Open(testkit::WadFile("WAD2", {{"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)},
                                   {"STONE", 0x44, testkit::MipTexLump("STONE", 8, 20)}}),
         "gfx.wad");
    Select({RowOf("BRICK"), RowOf("STONE")});
    // Presses Escape where the focus is in the window now modal.
    auto escape = [](QString& opened) {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) return false;
        opened = window->objectName();
        QApplication::setActiveWindow(window);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_Escape);
        const bool closed = !window->isVisible();
        if (!closed) window->close();
        return closed;
    };
    for (const char* item : {"Pop_Edit_Extract_BMP", "Pop_EditM_Extract_BMP", "Pop_Preview_Palette"}) {
        QString opened;
        bool closed = false;
        QTimer::singleShot(0, [&] { closed = escape(opened); });
        w->Action(item)->trigger();
        EXPECT_FALSE(opened.isEmpty()) << item;
        EXPECT_TRUE(closed) << item << " " << opened.toStdString();
    }
    ExtractConvert window(*w);
    window.show();
    QString opened;
    bool closed = false;
    QTimer::singleShot(0, [&] { closed = escape(opened); });
    window.findChild<QPushButton*>("cmdGestPAL")->click();
    EXPECT_EQ(opened, "GestionPAL");
    EXPECT_TRUE(closed);
}

// With no entry selected (a click on the list's blank area, or the focus
// frame on a row that is not selected) a conversion item of the entry menu
// opens no window, whose OK could do nothing: it says that no entry is
// selected, as the item without conversion does.
TEST_F(ConvertWindows, WithNoEntrySelectedTheConversionItemsSaySo) {
    Open(testkit::WadFile("WAD2", {{"BRICK", 0x44, testkit::MipTexLump("BRICK", 8, 10)},
                                   {"STONE", 0x44, testkit::MipTexLump("STONE", 8, 20)}}),
         "gfx.wad");
    Select({RowOf("BRICK")});  // the click shows the lump's conversion items
    auto* selection = w->ContentList()->selectionModel();
    for (const char* item : {"BMP", "M8", "TGA", "TGA24", "WAL"}) {
        const QString name = QStringLiteral("Pop_Edit_Extract_") + QLatin1String(item);
        ASSERT_TRUE(w->Action(name)->isVisible()) << item;
        for (bool focusFrame : {false, true}) {
            SCOPED_TRACE(std::string(item) + (focusFrame ? ", focus frame on a row" : ", blank area"));
            selection->clearSelection();
            selection->setCurrentIndex(focusFrame ? w->ContentModel()->index(RowOf("STONE"), 0) : QModelIndex(),
                                       QItemSelectionModel::NoUpdate);
            prompter.asked.clear();
            QString opened;
            QTimer::singleShot(0, [&] {
                if (QWidget* window = QApplication::activeModalWidget()) {
                    opened = window->objectName();
                    window->close();
                }
            });
            w->Action(name)->trigger();
            QApplication::processEvents();
            EXPECT_EQ(opened.toStdString(), "");
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_EQ(prompter.asked[0].message.key, "EXTNOE");
            EXPECT_EQ(prompter.asked[0].message.icon, foundation::Icon::Information);
        }
    }
}

TEST_F(ConvertWindows, ArtArchiveOffersTheSinglePictureForms) {
    testkit::ByteWriter art;
    art.I32(1).I32(0).I32(0).I32(0).I16(2).I16(3).I32(0).Text("abcdef");
    Open(art, "tiles.art");
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        const QString m = QLatin1String(menu);
        for (const char* shown : {"BMP", "TGA", "TGA24"}) EXPECT_TRUE(w->Action(m + shown)->isVisible()) << menu << shown;
        for (const char* hidden : {"WAL", "M8", "NoConvert"})
            EXPECT_FALSE(w->Action(m + hidden)->isVisible()) << menu << hidden;
    }
    w->CloseArchive();
    EXPECT_FALSE(w->Action("Pop_Edit_Extract_BMP")->isVisible());
    EXPECT_TRUE(w->Action("Pop_Edit_Extract_NoConvert")->isVisible());
}

TEST(BatchStatus, RemainingTimeTexts) {
    struct Case {
        std::int64_t seconds;
        const char* taille;
    } cases[] = {{90, "1234 octet(s) (Temps restant: 00:01:30)"},
                 {3725, "1234 octet(s) (Temps restant: 01:02:05)"},
                 {59, "1234 octet(s) (Temps restant: 00:00:59)"}};
    for (const auto& c : cases) {
        const auto [nb, taille] = BatchStatusTexts(BatchStep{"WALL.tga", 1234, c.seconds});
        EXPECT_EQ(nb, "Extraction: WALL.tga");
        EXPECT_EQ(taille, c.taille);
    }
}

// Forty textures into a folder: a stop seen at the first yield ends the run
// after that entry with the stopped summary; a full run writes every file.
// The interface is unlocked and the panels are back after both.
TEST_F(ConvertWindows, BatchRunsStopsAndUnlocks) {
    std::vector<WadLump> lumps;
    for (int i = 0; i < 40; ++i)
        lumps.push_back({"T" + std::to_string(i) + ".LMP", 0x44, testkit::MipTexLump("T", 8, static_cast<std::uint8_t>(i))});
    lumps[0].name = "WALL.LMP";
    lumps[1].name = "SKY";
    Open(testkit::WadFile("WAD2", lumps), "gfx.wad");
    std::vector<int> all;
    for (int r = 0; r < 40; ++r) all.push_back(r);
    Select(all);
    const QString nb = w->Panel("nb");
    const fs::path out = dir / "out";
    fs::create_directories(out);

    {
        ExtractConvertM window(*w);
        window.SetTarget("T24");
        window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
        window.findChild<QSlider*>("SlideLum")->setValue(20);
        prompter.files.push_back(out);
        QTimer::singleShot(0, [this] { w->Action("stop")->trigger(); });
        window.Run();
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_FALSE(w->IsLocked());
    EXPECT_FALSE(w->Action("stop")->isEnabled());
    EXPECT_EQ(w->Panel("nb"), nb);
    ASSERT_FALSE(prompter.asked.empty());
    const std::string stopped = foundation::MessageText(prompter.asked.back().message);
    EXPECT_EQ(stopped.rfind("Extraction arretée avant la fin!\r\n\r\n1 objet(s)", 0), 0u) << stopped;
    EXPECT_EQ(settings::ConvertMDir.Text(), out.string());
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    // One of forty is below the bar's first step of five.
    EXPECT_EQ(w->ProgressWidget()->Percent(), 0);

    ExtractConvertM window(*w);
    window.SetTarget("T24");
    window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
    prompter.files.push_back(out);
    window.Run();
    EXPECT_FALSE(w->IsLocked());
    const std::string done = foundation::MessageText(prompter.asked.back().message);
    EXPECT_EQ(done.rfind("Extraction terminée avec succés!\r\n\r\n40 objet(s)", 0), 0u) << done;
    EXPECT_TRUE(fs::exists(out / "WALL.tga"));
    EXPECT_TRUE(fs::exists(out / "SKY.tga"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 40);
    EXPECT_EQ(w->ProgressWidget()->Percent(), 100);
}

// The summary of a batch gives the bytes of the pictures written, which are
// not those of the lumps they came from, and names the folder they went to,
// in the user's language.
TEST_F(ConvertWindows, BatchSummaryGivesTheBytesWrittenAndTheFolder) {
    std::vector<WadLump> lumps;
    std::vector<int> all;
    std::int64_t lumpBytes = 0;
    for (int i = 0; i < 5; ++i) {
        lumps.push_back({"T" + std::to_string(i), 0x44, testkit::MipTexLump("T", 8 * (i + 1), static_cast<std::uint8_t>(i))});
        lumpBytes += static_cast<std::int64_t>(lumps.back().data.size());
        all.push_back(i);
    }
    Open(testkit::WadFile("WAD2", lumps), "gfx.wad");
    Select(all);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "in English" : "in French");
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        const fs::path out = dir / (english ? "out en" : "out fr");
        fs::create_directories(out);
        ExtractConvertM window(*w);
        window.SetTarget("BMP");
        window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
        prompter.files.push_back(out);
        window.Run();
        ASSERT_EQ(testkit::NamesIn(out).size(), 5u);
        std::int64_t written = 0;
        for (const auto& file : fs::directory_iterator(out)) written += static_cast<std::int64_t>(file.file_size());
        ASSERT_NE(written, lumpBytes);
        ASSERT_FALSE(prompter.asked.empty());
        const std::string text = foundation::MessageText(prompter.asked.back().message);
        const std::string nl = "\r\n";
        EXPECT_NE(text.find(nl + std::to_string(written) + " " + foundation::GetLanguageText("STAT20") + nl),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find(std::to_string(lumpBytes)), std::string::npos) << text;
        EXPECT_NE(text.find(foundation::GetLanguageText("EXTDIR") + nl + out.string()), std::string::npos) << text;
    }
}

// Escape on the main window stops a batch as its stop button does, and the
// bar stays where the batch got to.
TEST_F(ConvertWindows, EscapeStopsABatch) {
    std::vector<WadLump> lumps;
    std::vector<int> all;
    for (int i = 0; i < 10; ++i) {
        lumps.push_back({"T" + std::to_string(i), 0x44, testkit::MipTexLump("T", 8, static_cast<std::uint8_t>(i))});
        all.push_back(i);
    }
    Open(testkit::WadFile("WAD2", lumps), "gfx.wad");
    Select(all);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    ExtractConvertM window(*w);
    window.SetTarget("T24");
    window.findChild<QComboBox*>("lstPalette")->setCurrentIndex(0);
    prompter.files.push_back(out);
    QTimer::singleShot(0, [this] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == w.get() ? focus : w.get(), Qt::Key_Escape);
    });
    window.Run();
    EXPECT_EQ(testkit::NamesIn(out), std::vector<std::string>{"T0.tga"});
    ASSERT_FALSE(prompter.asked.empty());
    const std::string stopped = foundation::MessageText(prompter.asked.back().message);
    EXPECT_EQ(stopped.rfind("Extraction arretée avant la fin!\r\n\r\n1 objet(s)", 0), 0u) << stopped;
    EXPECT_EQ(w->ProgressWidget()->Percent(), 10);
    EXPECT_FALSE(w->IsLocked());
}

}  // namespace
}  // namespace cvc::conversion
