// Where Help > Help finds the user's guide: beside the program, else in the
// installed data folder relative to the program's (bin/../share/stonehaven-editor/).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/help_file.h"
#include "app_test_support.h"

using namespace stonehaven;

class TestHelpFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
};

void TestHelpFile::lookup_data() {
    QTest::addColumn<QStringList>("present");  // help files that exist, from the install's root
    QTest::addColumn<QString>("found");

    const QString beside = QStringLiteral("bin/stonehaven-editor.html");
    const QString installed = QStringLiteral("share/stonehaven-editor/stonehaven-editor.html");
    QTest::newRow("beside the program") << QStringList{beside} << beside;
    QTest::newRow("installed") << QStringList{installed} << installed;
    QTest::newRow("both: the one beside") << QStringList{beside, installed} << beside;
    QTest::newRow("neither: the one beside is named") << QStringList{} << beside;
    QTest::newRow("another program's") << QStringList{QStringLiteral("share/stonehaven-editor/other.html")} << beside;
}

void TestHelpFile::lookup() {
    QFETCH(QStringList, present);
    QFETCH(QString, found);

    QTemporaryDir root(testing::temp_base());
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    for (const QString& name : present) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(name).path()));
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The program itself need not exist: only its path counts.
    QCOMPARE(help_file_path(root.filePath(QStringLiteral("bin/stonehaven-editor"))), root.filePath(found));
}

QTEST_MAIN(TestHelpFile)
#include "tst_help_file.moc"
