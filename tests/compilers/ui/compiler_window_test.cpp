/*
 * Drives the window of the two compilers as a user would, through its command line, mouse clicks
 * and keys, and reads the result from its child widgets. A line without a usable path shows the
 * usage and leaves the window finished at once. With a path the window first announces the compile
 * and runs it later from the event loop, unless a test calls Compile itself. Once it is finished,
 * a click or a key hides it and emits Ended, which the tests count with a QSignalSpy.
 */
#include "compilers/ui/compiler_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "testkit/byte_writer.h"
#include "testkit/window_waits.h"

namespace cvc::compilers {
namespace {

using testkit::TempFolder;
using testkit::WriteFileBytes;

// Finds a label by its object name. The result is null when no label has that name, and callers
// use it unchecked, so the names must match those the window sets.
QLabel* Label(CompilerWindow& w, const char* name) { return w.findChild<QLabel*>(name); }

TEST(CompilerWindow, UsageForNoPathOrAQuestionMark) {
    // A question mark anywhere asks for the usage, even inside what looks like a path, so the last
    // line is never opened as a file.
    const char* const lines[] = {"", "    ", "?", "/?", "/data/what?.ls"};
    for (const char* line : lines) {
        CompilerWindow language(CompilerKind::Language, line);
        EXPECT_EQ(language.windowTitle(), "Corvid Language Compiler v2.0.6");
        EXPECT_EQ(Label(language, "Status")->text(), "Usage: CVLFC filename.LS      (see CVLFC.TXT for infos)") << line;
        EXPECT_EQ(Label(language, "Percent")->text(), "Click here to exit...");
        EXPECT_EQ(Label(language, "Status")->property("tag").toString(), "stop");
        // 68 pixels, against 208 after a compile: the usage does not need the room for the log.
        EXPECT_EQ(language.height(), 1020 / 15);
        EXPECT_TRUE(language.findChild<QPlainTextEdit*>("txtStatus")->toPlainText().isEmpty());

        CompilerWindow templates(CompilerKind::Template, line);
        EXPECT_EQ(templates.windowTitle(), "Corvid Cratemax HTML Template Compiler v1.2.1");
        EXPECT_EQ(Label(templates, "Status")->text(), "Usage: CVPTComp filename.TS   (see CVTPComp.TXT for infos)");
        EXPECT_EQ(Label(templates, "Percent")->text(), "Click here to exit...");
        EXPECT_EQ(templates.height(), 705 / 15);
        // Only the language compiler has a log; the template window consists of its labels.
        EXPECT_EQ(templates.findChild<QPlainTextEdit*>(), nullptr);
    }
}

TEST(CompilerWindow, TheUsageLineNamesAHelpTextShippedWithTheData) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    if (!bin) GTEST_SKIP() << "no build tree to look in";
    for (CompilerKind kind : {CompilerKind::Language, CompilerKind::Template}) {
        CompilerWindow w(kind, "");
        const QString usage = Label(w, "Status")->text();
        // Skips the 5 characters of "(see " so that the name runs up to " for infos", giving
        // CVLFC.TXT for the language compiler. The file name is taken from the usage line itself,
        // so the two cannot drift apart unnoticed.
        const qsizetype from = usage.indexOf("(see ") + 5;
        const QString name = usage.mid(from, usage.indexOf(" for infos") - from);
        const std::filesystem::path help = std::filesystem::path(bin) / "data" / name.toStdString();
        ASSERT_TRUE(std::filesystem::exists(help)) << help;
        const std::string text = testkit::ReadFileBytes(help);
        // How to write the sources, with a worked example to follow.
        EXPECT_NE(text.find(kind == CompilerKind::Language ? "{LSF}" : "{TSF}"), std::string::npos);
        EXPECT_NE(text.find("worked example"), std::string::npos);
    }
}

TEST(CompilerWindow, AClickOnEitherLabelOrTheWindowEndsItOnceFinished) {
    for (const char* target : {"Status", "Percent", "Main"}) {
        // The question mark leaves the window finished from the start, so no compile has to run.
        // Each target needs a new window because the first click already ends it.
        CompilerWindow w(CompilerKind::Template, "?");
        w.show();
        QSignalSpy ended(&w, &CompilerWindow::Ended);
        // The cast gives both branches a common type; a CompilerWindow pointer and a QLabel
        // pointer have none the conditional operator could pick.
        QWidget* widget = std::string(target) == "Main" ? static_cast<QWidget*>(&w) : Label(w, target);
        QTest::mouseClick(widget, Qt::LeftButton);
        EXPECT_EQ(ended.count(), 1) << target;
        EXPECT_FALSE(w.isVisible());
    }
}

TEST(CompilerWindow, LanguageCompileRunsFromTheTimerThenWaitsForAClick) {
    TempFolder folder;
    const auto out = folder / "x.lng";
    WriteFileBytes(folder / "x.ls", "{LSF}\r\n{HEADER}\r\noutfile=" + out.string() +
                                        "\r\n{/HEADER}\r\n{BODY}\r\nERR201=Missing.\r\n{/BODY}\r\n{/LSF}\r\n");
    const QString path = QString::fromStdString((folder / "x.ls").string());
    // The blanks around the path must be trimmed: the status below shows it without them, and the
    // file is found.
    CompilerWindow w(CompilerKind::Language, "  " + path + "  ");
    w.show();
    QSignalSpy ended(&w, &CompilerWindow::Ended);
    // Holds only because no event loop has run yet, so the timer that starts the compile cannot
    // have fired.
    EXPECT_EQ(Label(w, "Status")->text(), "Compiling " + path + "...");
    EXPECT_FALSE(w.IsFinished());
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_EQ(ended.count(), 0);  // nothing ends a compile that has not run

    // Waiting runs the event loop, which lets the timer fire. An ASSERT, since the checks below
    // make sense only after the compile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.IsFinished(); }, cvc::testkit::kWindowDeadlineMs));
    EXPECT_EQ(w.height(), 3120 / 15);
    // Only the start is compared, as the number of bytes saved is not fixed here. The output is
    // under 1024 bytes and shows as 0 Kb.
    EXPECT_TRUE(Label(w, "Status")->text().startsWith("Finished. Output CVLF v2 file writed [0 Kb - Saved: "));
    const QString log = w.findChild<QPlainTextEdit*>("txtStatus")->toPlainText();
    EXPECT_TRUE(log.startsWith("Compiling " + path + "...\nOpening source file... OK\nReading... LS File Detected!\n")) << log.toStdString();
    EXPECT_TRUE(std::filesystem::exists(out));

    QTest::mouseClick(Label(w, "Percent"), Qt::LeftButton);
    EXPECT_EQ(ended.count(), 1);
}

TEST(CompilerWindow, AKeyOnTheWindowOrItsLogEndsItOnceFinished) {
    // The log is tried as well because a text edit handles keys itself; a key pressed while it has
    // the focus must still end the window.
    for (const char* target : {"Main", "txtStatus"}) {
        CompilerWindow w(CompilerKind::Language, "?");
        w.show();
        QSignalSpy ended(&w, &CompilerWindow::Ended);
        QWidget* widget = std::string(target) == "Main" ? static_cast<QWidget*>(&w) : w.findChild<QPlainTextEdit*>(target);
        QTest::keyClick(widget, Qt::Key_Return);
        EXPECT_EQ(ended.count(), 1) << target;
    }
}

TEST(CompilerWindow, QuotedPathIsNotFound) {
    // The quotes count as part of the path and are not stripped, so the source is reported as not
    // found.
    CompilerWindow w(CompilerKind::Template, "\"/no/such/template.ts\"");
    // Called directly, so the result is there on return without showing the window or waiting for
    // the timer.
    w.Compile();
    EXPECT_EQ(Label(w, "Status")->text(), "Source file not found... Aborting..");
    EXPECT_TRUE(w.IsFinished());
}

}  // namespace
}  // namespace cvc::compilers
