// The editor's windows on bad input: a read-only file picked in Open, images
// cut short at the boundaries of the layout, a search text longer than the
// search buffer, a file name longer than a Details line holds, and an expansion
// whose image is replaced under its name. No window writes past a buffer, crashes or
// changes a byte it was not asked to write.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>

#include "app/details_dlg.h"
#include "app/dialog_layout.h"
#include "app/editor_dlg.h"
#include "app/resource_ids.h"
#include "app_test_support.h"
#include "codec/codec_state.h"
#include "codec/text_encoder.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

// Makes a file unwritable for as long as it lives. Permissions do not bind the
// superuser, so for root the file is made immutable instead (and made mutable
// again afterwards, or it could not be removed).
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path) : path_(QFile::encodeName(path)) {
        if (::geteuid() != 0) {
            ok_ = QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            return;
        }
        ok_ = set_immutable(true);
    }
    ~ReadOnlyFile() {
        if (ok_ && ::geteuid() == 0) set_immutable(false);
    }
    bool ok() const { return ok_; }

private:
    bool set_immutable(bool on) {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QByteArray path_;
    bool ok_ = false;
};

}  // namespace

class TestBadInput : public MainWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void open_of_a_read_only_file_does_nothing_data();
    void open_of_a_read_only_file_does_nothing();
    void cut_image_is_shown_within_the_buffers_data();
    void cut_image_is_shown_within_the_buffers();
    void search_text_longer_than_the_search_buffer();
    void details_of_a_file_name_longer_than_a_line();
    void expansion_lands_in_the_file_the_editor_opened();
};

void TestBadInput::initTestCase() {
    QVERIFY2(dialog_font_is_known(), "install fonts-dejavu-core: dialog units need a known font");
}

void TestBadInput::init() { QVERIFY(start(sample::build_sample_image(false))); }

void TestBadInput::cleanup() { stop(); }

void TestBadInput::open_of_a_read_only_file_does_nothing_data() {
    QTest::addColumn<bool>("loaded_before");
    QTest::newRow("without a ROM") << false;
    QTest::newRow("with a ROM loaded") << true;
}

void TestBadInput::open_of_a_read_only_file_does_nothing() {
    QFETCH(bool, loaded_before);
    const QString path = write_image(*dir_, QStringLiteral("read-only.smc"), sample::build_sample_image(true));
    const QByteArray bytes = read_bytes(path);
    const ReadOnlyFile read_only(path);
    if (!read_only.ok()) QSKIP("cannot make a file read-only here");
    QVERIFY2(!open_rom(QFile::encodeName(path).toStdString(), "rb+"), "the file can still be opened for update");

    if (loaded_before) QVERIFY(open_rom_in(*window_, *prompter_, path_));
    const RomImage* before = window_->document().image();
    const QString title = window_->windowTitle();
    const int rows = window_->entry_list()->model()->rowCount();

    prompter_->open_answers << path;
    window_->run_command(ids::kCmdOpen);
    QCOMPARE(window_->document().image(), before);
    QVERIFY(prompter_->messages.isEmpty());
    QCOMPARE(window_->windowTitle(), title);
    QCOMPARE(window_->entry_list()->model()->rowCount(), rows);
    QCOMPARE(window_->rom_path(), loaded_before ? path_ : QString());
    QCOMPARE(read_bytes(path), bytes);
}

void TestBadInput::cut_image_is_shown_within_the_buffers_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("right behind the title") << int(kTitleOffset + kTitleLength);
    QTest::newRow("inside the dictionary") << int(kDictionaryOffset + 500);
    QTest::newRow("inside the pointer table") << int(kTptFirstRecord + 100 * kTptRecordSize + 9);
    QTest::newRow("inside raw-text range 11") << 0x2F5020 + 5000;
    QTest::newRow("inside the expanded area") << 0x300200 + 100 * 256 + 77;
}

// The image opens (its title is whole); every listing it offers is built, its
// last row (past the end of the file where the walks run on) is shown in both
// display modes and in every page of the Details window.
void TestBadInput::cut_image_is_shown_within_the_buffers() {
    QFETCH(int, size);
    std::vector<std::uint8_t> image = sample::build_sample_image(true);
    image.resize(static_cast<std::size_t>(size));
    const QString path = write_image(*dir_, QStringLiteral("cut.smc"), image);
    QVERIFY(open_rom_in(*window_, *prompter_, path));
    QVERIFY(!window_->command(ids::kCmdExpandedListing)->isEnabled());

    int details_shown = 0;
    prompter_->modal_script = [&](QDialog& dialog) {
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>();
        QVERIFY(tabs);
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                QVERIFY(label->text().size() < CDetailsDlg::kPageTextSize);
            }
            // The Interpreter page shows the interpreter text as it is; the
            // others are built in the page buffer.
            const int limit =
                page == CDetailsDlg::kInterpreterPage ? int(kInterpreterBufferSize) : CDetailsDlg::kPageTextSize;
            QVERIFY(dialog.findChild<QPlainTextEdit*>()->toPlainText().size() < limit);
        }
        ++details_shown;
    };
    for (const int listing : {ids::kCmdPointerListing, ids::kCmdRawListing}) {
        window_->run_command(listing);
        const int rows = window_->entry_table().entry_count;
        QCOMPARE(window_->entry_list()->model()->rowCount(), rows);
        if (rows == 0) continue;
        window_->select_row(rows - 1);
        for (const int display : {ids::kCmdDisplayCodesOnly, ids::kCmdDisplayTextAndCodes}) {
            window_->run_command(display);
            QVERIFY(window_->edit_box()->toPlainText().size() <= int(kEditTextCapacity));
        }
        window_->run_command(ids::kCmdViewDetails);
    }
    QVERIFY(details_shown > 0);
    QVERIFY(prompter_->messages.isEmpty());
    window_->run_command(ids::kCmdClose);
    QCOMPARE(read_bytes(path), to_qbytes(image));
}

// The search buffer holds 3999 characters and a terminating zero: of a longer
// search text only those count.
void TestBadInput::search_text_longer_than_the_search_buffer() {
    constexpr std::int32_t kEntry = 0x51D12;
    sample::ImageBuilder builder(0x100000, 0x02);
    builder.title(kStandardTitle).text(kEntry, std::string(4000, 'A'));
    builder.tpt_record(0, file_offset_to_snes(0x51D30 + 4000), 1, 1);  // an end code alone
    builder.tpt_record(1, file_offset_to_snes(kEntry), 1, 1);
    const QString path = write_image(*dir_, QStringLiteral("long.smc"), builder.image());
    QVERIFY(open_rom_in(*window_, *prompter_, path));
    QCOMPARE(window_->entry_table().entry_count, 2);

    for (const bool matching : {true, false}) {
        const QString text = matching ? QString(3999, u'a') + QString(1001, u'z') : u'z' + QString(4999, u'a');
        window_->select_row(0);
        prompter_->messages.clear();
        prompter_->modal_script = [&](QDialog& dialog) {
            dialog.show();
            auto* box = find_control_as<QLineEdit>(&dialog, ids::kSearchText);
            QVERIFY(box);
            box->setText(text);
            QCOMPARE(box->text().size(), 5000);
            QTest::mouseClick(find_control_as<QPushButton>(&dialog, ids::kFindButton), Qt::LeftButton);
        };
        window_->run_command(ids::kCmdSearch);
        QCOMPARE(window_->selection_mark(), matching ? 1 : 0);
        QCOMPARE(prompter_->messages.size(), matching ? 0 : 1);
        if (!matching) {
            QCOMPARE(prompter_->messages[0].text, QStringLiteral("String not found."));
        }
    }
}

// A file name of 250 characters: the ROM Info line that holds it is cut to the
// 255 characters of the line buffer, and the page goes on with the next line.
void TestBadInput::details_of_a_file_name_longer_than_a_line() {
    const QString name = QString(246, u'n') + QStringLiteral(".smc");
    const QString path = write_image(*dir_, name, sample::build_sample_image(false));
    QVERIFY2(!path.isEmpty(), "cannot write a file with a 250-character name here");
    QVERIFY(open_rom_in(*window_, *prompter_, path));
    QCOMPARE(window_->file_name(), name);

    QString rom_info;
    prompter_->modal_script = [&](QDialog& dialog) {
        dialog.show();
        dialog.findChild<QTabWidget*>()->setCurrentIndex(CDetailsDlg::kRomInfoPage);
        rom_info = dialog.findChild<QLabel*>(QStringLiteral("rom_text"))->text();
    };
    window_->run_command(ids::kCmdViewDetails);
    const QString line = (QStringLiteral("File Name:    ") + name).left(CDetailsDlg::kLineBufferSize - 1);
    QCOMPARE(rom_info, QStringLiteral("ROM Info:\n\n") + line +
                           QStringLiteral("ROM Type:  StoneHaven ROM\nFile size:       3146240 bytes"));
}

// The image replaced by another file after the window's handle was closed for
// expansion and before the file is opened again: the window says so and stands
// as after Close; the image's own file got the blocks behind its old end.
// Another file renamed over the image while the editor has it open: the
// expansion goes to the file the editor opened (read here through a second
// name), which stays loaded, and never into the file now under the name.
void TestBadInput::expansion_lands_in_the_file_the_editor_opened() {
    QVERIFY(open_rom_in(*window_, *prompter_, path_));
    const QByteArray before = read_bytes(path_);
    const QString kept = dir_->filePath(QStringLiteral("kept.smc"));
    QVERIFY(::link(QFile::encodeName(path_).constData(), QFile::encodeName(kept).constData()) == 0);
    const QString other = write_image(*dir_, QStringLiteral("other.smc"), std::vector<std::uint8_t>(0x1000, 0x42));
    std::filesystem::rename(QFile::encodeName(other).toStdString(), QFile::encodeName(path_).toStdString());

    window_->run_command(ids::kCmdExpandRom);
    QCOMPARE(prompter_->messages.size(), 1);
    QCOMPARE(prompter_->messages[0].caption, QStringLiteral("ROM Expanded"));
    QVERIFY(window_->rom_open());
    QCOMPARE(testing::shown_title(*window_), testing::loaded_title(QFileInfo(path_).fileName()));
    QCOMPARE(read_bytes(path_), QByteArray(0x1000, char(0x42)));
    const QByteArray extended = read_bytes(kept);
    QVERIFY(extended.size() >= expanded_rom_size);
    QCOMPARE(extended.left(before.size()), before);
    QCOMPARE(window_->rom_view().size(), extended.size());
}

QTEST_MAIN(TestBadInput)
#include "tst_bad_input.moc"
