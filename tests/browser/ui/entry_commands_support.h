// The entry window fixture and the hand-made WAD shared by the entry command tests.
#pragma once

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTreeView>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/entry_editing.h"
#include "browser/listing.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"

namespace entry_commands_test {

using namespace cvc::browser;
using cvc::foundation::Answer;
using cvc::testkit::PakBytes;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

// Gives each test a shown window with recorded prompts. A test loads an archive through OpenPak or
// ApplyHandMade, picks rows with RowOf and Select, then reads actions and rows back through Shown,
// Enabled and Listed.
class EntryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "0");
        w = std::make_unique<MainWindow>();
        w->OverridePrompter(&prompter);
        w->resize(800, 600);
        w->show();
        // Whatever applications this machine's desktop has, the view command
        // goes to the desktop's opener, which the tests catch.
        desktop = Desktop();
        // An empty optional means the desktop cannot tell whether a program exists, which is
        // neither yes nor no.
        Desktop().hasApplication = [](const QString&) { return std::optional<bool>(); };
    }
    void TearDown() override {
        // Desktop() is shared by all tests, so the whole saved struct goes back, including hooks a
        // test replaced itself.
        Desktop() = desktop;
        w.reset();
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    }
    // Can be called again within a test: the same file is rewritten and the root listed afresh. A
    // failed ASSERT leaves only this helper, and the calling test runs on.
    void OpenPak(const std::vector<cvc::testkit::PakItem>& items) {
        cvc::testkit::WriteFileBytes(pak, PakBytes(items));
        auto a = ReopenPak(pak.string(), w->Progress(), nullptr);
        ASSERT_TRUE(a.ok());
        w->ApplyArchive(std::move(a.value()));
        SelectAndListFolder(*w, "");
    }
    void ApplyHandMade(OpenArchive a) {
        w->ApplyArchive(std::move(a));
        SelectAndListFolder(*w, "");
    }
    int RowOf(const std::string& text) {
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r)
            if (w->ContentModel()->RowAt(r).text == text) return r;
        // A missing row fails the test but does not stop it; the -1 then yields an invalid model
        // index.
        ADD_FAILURE() << text;
        return -1;
    }
    // Needs at least one row, because the first one given becomes current: Select({2, 0}) marks
    // both and makes row 2 current. With click false the handlers of a click do not run, so
    // buttons and menu items stay as they were.
    void Select(std::initializer_list<int> rows, bool click = true) {
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(w->ContentModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QModelIndex first = w->ContentModel()->index(*rows.begin(), 0);
        // NoUpdate moves the current row without touching the selection just made.
        sel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        if (click) emit w->ContentList()->clicked(first);
    }
    bool Shown(const char* name) { return w->Action(name)->isVisible(); }
    bool Enabled(const char* name) { return w->Action(name)->isEnabled(); }
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r) out.push_back(w->ContentModel()->RowAt(r).text);
        return out;
    }

    TempFolder dir;
    fs::path pak = dir / "pak0.pak";
    RecordingPrompter prompter;
    std::unique_ptr<MainWindow> w;
    DesktopOpener desktop;
};

// Builds an archive in memory over a file of 64 filler bytes, which is no real WAD: only the entry
// list describes lumps. The number in each pair is the lump type, so {"a", 68} gives an entry a of
// type 68. Callers may change FormatTag before applying it.
inline OpenArchive Wad(const fs::path& path, const std::vector<std::pair<std::string, std::int32_t>>& lumps) {
    cvc::testkit::WriteFileBytes(path, std::string(64, 'w'));
    OpenArchive a;
    a.ArchivePath = path.string();
    auto f = cvc::foundation::BinaryFile::Open(path, cvc::foundation::BinaryFile::Mode::Read);
    a.ArchiveFile = std::make_shared<cvc::foundation::BinaryFile>(std::move(*f));
    a.FormatTag = "WAD2";
    a.rootText = "gfx.wad";
    for (const auto& [name, type] : lumps) a.entries.push_back({name, 4, 0, type, 0});
    return a;
}

}  // namespace entry_commands_test
