// What the editor remembers from one run (one main window) to the next: the
// packing and relocation options but not the two safety options, the window's
// geometry, each file dialog's folder, the character table of each image and
// File > Recent Files; and how an image comes in without File > Open's dialog (a
// recent file, a drop), and what the window says before one has.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include "app/editor_dlg.h"
#include "app/entry_list.h"
#include "app/resource_ids.h"
#include "app_test_support.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

const QString kHint = QStringLiteral("Open an image with File > Open (Ctrl+O), or drop one here.");

}  // namespace

class TestEditorSettings : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(start(sample::build_sample_image(false))); }
    void cleanup() { stop(); }

    void options_survive_but_not_the_safety_ones();
    void geometry_survives();
    void each_dialog_starts_in_its_last_folder();
    void character_table_is_kept_for_each_image();
    void recent_files_list_the_last_eight();
    void recent_file_opens_it();
    void recent_file_that_is_gone_data();
    void recent_file_that_is_gone();
    void drop_opens_the_image_data();
    void drop_opens_the_image();
    void empty_window_says_how_to_begin();

private:
    // The window closed as the user closes it, and a new one in its place.
    void next_run() {
        QVERIFY(window_->close());
        window_ = std::make_unique<CEditorDlg>(*prompter_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // A copy of the sample under another name in the test's folder.
    QString copy_of_sample(const QString& name) {
        const QString copy = dir_->filePath(name);
        return QFile::copy(path_, copy) ? copy : QString();
    }
    QStringList recent_items() const {
        QStringList items;
        for (QAction* item : window_->command(ids::kCmdRecentFiles)->menu()->actions()) {
            if (!item->isSeparator()) items << item->text();
        }
        return items;
    }
    QString item_for(int number, const QString& path) const {
        return QStringLiteral("&%1 %2").arg(number).arg(QDir::toNativeSeparators(path));
    }
    // Sends a drag carrying `urls` and drops it; whether the window took the drag.
    bool drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = window_->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &dropped);
        return true;
    }
};

void TestEditorSettings::options_survive_but_not_the_safety_ones() {
    open_sample();
    for (const int id : {ids::kCmdDictionaryCompression, ids::kCmdRelocateLonger, ids::kCmdPreventOverwrites,
                         ids::kCmdKeepHistory, ids::kCmdRawListing, ids::kCmdDisplayCodesOnly}) {
        window_->run_command(id);
    }
    QVERIFY(window_->compress() && window_->relocate_longer());
    QVERIFY(!window_->prevent_overwrites() && !window_->keep_history());
    next_run();

    // Kept: packing and relocation. Not kept: the safety options, on again
    // as at every start, and the listing and the display, as the Part starts them.
    QVERIFY(window_->compress());
    QVERIFY(window_->relocate_longer());
    QVERIFY(window_->command(ids::kCmdDictionaryCompression)->isChecked());
    QVERIFY(window_->command(ids::kCmdRelocateLonger)->isChecked());
    QVERIFY(window_->prevent_overwrites());
    QVERIFY(window_->keep_history());
    QVERIFY(window_->command(ids::kCmdPreventOverwrites)->isChecked());
    QVERIFY(window_->display_mode() == DisplayMode::kTextAndCodes);
    open_sample();
    QVERIFY(window_->listing() == Listing::kPointerTable);

    // Turned off again, they stay off for the next run.
    window_->run_command(ids::kCmdDictionaryCompression);
    next_run();
    QVERIFY(!window_->compress());
    QVERIFY(window_->relocate_longer());
}

void TestEditorSettings::geometry_survives() {
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QSize larger = window_->size() + QSize(320, 180);
    window_->resize(larger);
    QTRY_COMPARE(window_->size(), larger);
    next_run();
    QCOMPARE(window_->size(), larger);
}

void TestEditorSettings::each_dialog_starts_in_its_last_folder() {
    // At first the Open dialog starts in the current directory.
    open_sample();
    QCOMPARE(prompter_->open_folders, QStringList{QString()});
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("other")));
    const QString other = dir_->filePath(QStringLiteral("other/moved.smc"));
    QVERIFY(QFile::copy(path_, other));
    QVERIFY(open_rom_in(*window_, *prompter_, other));
    next_run();

    // The next run starts where the last file was picked.
    window_->run_command(ids::kCmdOpen);  // cancelled
    QCOMPARE(prompter_->open_folders.last(), QFileInfo(other).absolutePath());
    // Each dialog has a folder of its own: the patch dialog has none yet.
    QVERIFY(open_rom_in(*window_, *prompter_, path_));
    window_->run_command(ids::kCmdApplyPatch);
    QCOMPARE(prompter_->open_folders.last(), QString());

    window_->run_command(ids::kCmdOpen);
    QCOMPARE(prompter_->open_folders.last(), QFileInfo(path_).absolutePath());

    // A folder that has gone since is no place to start.
    QVERIFY(open_rom_in(*window_, *prompter_, other));
    window_->run_command(ids::kCmdClose);
    QVERIFY(QFile::remove(other));
    QVERIFY(QDir(dir_->path()).rmdir(QStringLiteral("other")));
    window_->run_command(ids::kCmdOpen);
    QCOMPARE(prompter_->open_folders.last(), QString());
}

void TestEditorSettings::character_table_is_kept_for_each_image() {
    open_sample();
    // A table file written by Export Table File, chosen as the image's table.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("tables")));
    const QString table = dir_->filePath(QStringLiteral("tables/mine.tbl"));
    prompter_->save_answers << table;
    window_->run_command(ids::kCmdExportTableFile);
    QVERIFY(QFileInfo::exists(table));
    QCOMPARE(prompter_->save_suggestions.last(), QFileInfo(path_).absoluteDir().filePath(QStringLiteral("sample.tbl")));
    prompter_->open_answers << table;
    window_->run_command(ids::kCmdCharacterTable);
    QVERIFY(!window_->characters().is_game());
    next_run();

    // This image's table is in use again, and Export Table File offers its
    // file; another image's starts with the game's own, its table file
    // beside it in the folder the dialog was last used in.
    QVERIFY(open_rom_in(*window_, *prompter_, path_));
    QCOMPARE(QString::fromStdString(window_->characters().file_name()), QStringLiteral("mine.tbl"));
    window_->run_command(ids::kCmdExportTableFile);  // cancelled
    QCOMPARE(prompter_->save_suggestions.last(), QFileInfo(table).absoluteFilePath());
    QVERIFY(open_rom_in(*window_, *prompter_, copy_of_sample(QStringLiteral("second.smc"))));
    QVERIFY(window_->characters().is_game());
    window_->run_command(ids::kCmdExportTableFile);
    QCOMPARE(prompter_->save_suggestions.last(), QFileInfo(table).absoluteDir().filePath(QStringLiteral("second.tbl")));
}

void TestEditorSettings::recent_files_list_the_last_eight() {
    QAction* recent = window_->command(ids::kCmdRecentFiles);
    QVERIFY(recent != nullptr && recent->menu() != nullptr);
    QVERIFY(!recent->isEnabled());  // nothing yet
    QStringList paths;
    for (int i = 0; i < 9; ++i) {
        paths << copy_of_sample(QStringLiteral("image%1.smc").arg(i));
        QVERIFY(open_rom_in(*window_, *prompter_, paths.last()));
    }
    QVERIFY(recent->isEnabled());
    // The last opened first; the ninth back is gone.
    QStringList expected;
    for (int i = 0; i < 8; ++i) expected << item_for(i + 1, QFileInfo(paths[8 - i]).absoluteFilePath());
    QCOMPARE(recent_items(), expected + QStringList{QStringLiteral("&Clear Recent Files")});

    // Opened again, an image moves to the front, once.
    QVERIFY(open_rom_in(*window_, *prompter_, paths[3]));
    QCOMPARE(recent_items().first(), item_for(1, QFileInfo(paths[3]).absoluteFilePath()));
    QCOMPARE(recent_items().size(), 9);
    next_run();
    QCOMPARE(recent_items().first(), item_for(1, QFileInfo(paths[3]).absoluteFilePath()));

    window_->command(ids::kCmdClearRecentFiles)->trigger();
    QCOMPARE(recent_items(), QStringList{QStringLiteral("&Clear Recent Files")});
    QVERIFY(!window_->command(ids::kCmdRecentFiles)->isEnabled());
    next_run();
    QVERIFY(!window_->command(ids::kCmdRecentFiles)->isEnabled());
}

void TestEditorSettings::recent_file_opens_it() {
    const QString second = copy_of_sample(QStringLiteral("second.smc"));
    QVERIFY(open_rom_in(*window_, *prompter_, second));
    open_sample();
    next_run();
    QVERIFY(!window_->rom_open());
    window_->command(ids::kCmdRecentFiles)->menu()->actions().at(1)->trigger();  // "&2 .../second.smc"
    QCOMPARE(window_->rom_path(), QFileInfo(second).absoluteFilePath());
    QCOMPARE(shown_title(*window_), loaded_title(QStringLiteral("second.smc")));
    QVERIFY(prompter_->messages.isEmpty());
}

void TestEditorSettings::recent_file_that_is_gone_data() {
    QTest::addColumn<int>("answer");  // 0 Remove, 1 Keep
    QTest::newRow("removed") << 0;
    QTest::newRow("kept") << 1;
}

void TestEditorSettings::recent_file_that_is_gone() {
    QFETCH(int, answer);
    const QString gone = copy_of_sample(QStringLiteral("gone.smc"));
    QVERIFY(open_rom_in(*window_, *prompter_, gone));
    window_->run_command(ids::kCmdClose);
    QVERIFY(QFile::remove(gone));

    prompter_->ask_answers << answer;
    window_->command(ids::kCmdRecentFiles)->menu()->actions().at(0)->trigger();
    QCOMPARE(prompter_->questions.size(), 1);
    QCOMPARE(prompter_->questions[0].caption, QStringLiteral("Recent Files"));
    QVERIFY(prompter_->questions[0].text.contains(QDir::toNativeSeparators(QFileInfo(gone).absoluteFilePath())));
    QCOMPARE(prompter_->questions[0].buttons, (QStringList{QStringLiteral("&Remove"), QStringLiteral("&Keep")}));
    QVERIFY(!window_->rom_open());
    QVERIFY(prompter_->messages.isEmpty());
    QCOMPARE(recent_items().size(), answer == 0 ? 1 : 2);
}

void TestEditorSettings::drop_opens_the_image_data() {
    QTest::addColumn<QString>("dropped");  // "image", "two files", "web", "not an image", "missing"
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("caption");  // the message shown, empty for none

    QTest::newRow("an image") << QStringLiteral("image") << true << true << QString();
    QTest::newRow("two files") << QStringLiteral("two files") << false << false << QString();
    QTest::newRow("not a local file") << QStringLiteral("web") << false << false << QString();
    QTest::newRow("not an image") << QStringLiteral("not an image") << true << false << QStringLiteral("Bad ROM");
    QTest::newRow("gone before the drop")
        << QStringLiteral("missing") << true << false << QStringLiteral("Image Not Opened");
}

void TestEditorSettings::drop_opens_the_image() {
    QFETCH(QString, dropped);
    QFETCH(bool, taken);
    QFETCH(bool, loaded);
    QFETCH(QString, caption);

    QList<QUrl> urls;
    if (dropped == QStringLiteral("image")) {
        urls << QUrl::fromLocalFile(path_);
    } else if (dropped == QStringLiteral("two files")) {
        urls << QUrl::fromLocalFile(path_) << QUrl::fromLocalFile(copy_of_sample(QStringLiteral("b.smc")));
    } else if (dropped == QStringLiteral("web")) {
        urls << QUrl(QStringLiteral("https://example.org/game.smc"));
    } else if (dropped == QStringLiteral("not an image")) {
        const QString text = dir_->filePath(QStringLiteral("notes.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        urls << QUrl::fromLocalFile(text);
    } else {
        urls << QUrl::fromLocalFile(dir_->filePath(QStringLiteral("missing.smc")));
    }
    QCOMPARE(drop(urls), taken);
    QCOMPARE(window_->rom_open(), loaded);
    if (loaded) QCOMPARE(window_->rom_path(), QFileInfo(path_).absoluteFilePath());
    QCOMPARE(prompter_->messages.size(), caption.isEmpty() ? 0 : 1);
    if (!caption.isEmpty()) QCOMPARE(prompter_->messages[0].caption, caption);
}

void TestEditorSettings::empty_window_says_how_to_begin() {
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    auto* list = qobject_cast<EntryListView*>(window_->entry_list());
    QVERIFY(list != nullptr);
    QCOMPARE(list->placeholder(), kHint);
    // Drawn in the empty list: the list looks otherwise without it.
    const QImage with_hint = list->viewport()->grab().toImage();
    list->set_placeholder(QString());
    QVERIFY(list->viewport()->grab().toImage() != with_hint);
    list->set_placeholder(kHint);

    open_sample();
    QCOMPARE(list->placeholder(), QString());
    window_->run_command(ids::kCmdClose);
    QCOMPARE(list->placeholder(), kHint);
}

QTEST_MAIN(TestEditorSettings)
#include "tst_editor_settings.moc"
