/*
 * Tests OutputFile, which writes a whole byte buffer to a path, against each kind of thing that
 * path may name. Each test works in its own QTemporaryDir, so the folder's entries can be listed
 * before and after a write. The data-driven test builds the target named by its target column and
 * records lstat and the listing. It then expects either the new bytes in place, or an error
 * beginning with the refusal text and nothing touched. The other tests check that a replaced file
 * keeps its owner, group and mode, and that an OutputFile dropped without commit leaves the old
 * file alone.
 */
#include "OutputFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Old and New differ in both content and length, so a skipped or partial write shows in readAll;
// New has CRLF line ends, so the bytes are compared exactly.
const QByteArray Old("old text\n");
const QByteArray New("[KT5]\r\nSIMPIN=1234\r\n");

// Returns a marker rather than an empty array when the open fails, so an unreadable file never
// equals an empty expected content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Succeeds only if the open works and a single write call takes every byte.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// lstat describes a symbolic link itself, not its target. The struct is zero-initialized and
// lstat's return is ignored, so for a path that does not exist (the "no folder" row) before and
// after compare whatever the failed call left.
struct stat Lstat(const QString& path) {
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

class TestOutputFile : public QObject {
    Q_OBJECT
private slots:
    void writesOnlyARegularFile_data();
    void writesOnlyARegularFile();
    void aReplacedFileKeepsItsOwner();
    void aFailedWriteLeavesNoTrace();
};

void TestOutputFile::writesOnlyARegularFile_data() {
    QTest::addColumn<QString>("target");  // what the name stands for before the write
    QTest::addColumn<QString>("refusal"); // empty: written
    QTest::addColumn<int>("mode");        // of the file written

    // mode is the permission bits expected after a successful write; a new file gets 0600, and
    // refused rows put 0 there, which is never checked.
    QTest::newRow("a new file is its owner's alone") << "none"
                                                     << "" << 0600;
    QTest::newRow("a replaced file keeps its mode") << "file 0640"
                                                    << "" << 0640;
    QTest::newRow("a replaced file readable by all stays so") << "file 0644"
                                                              << "" << 0644;
    // For link rows the mode is that of real.kt5, which the setup makes 0640, because the link
    // stays and the file behind it is written.
    QTest::newRow("a symbolic link is followed and stays a link") << "link"
                                                                  << "" << 0640;
    QTest::newRow("a link to a link") << "link to link"
                                      << "" << 0640;
    // Refusal texts are prefixes matched with startsWith, so the message can go on to name the
    // link's target or the folder.
    QTest::newRow("a link to nothing") << "dangling link"
                                       << "it is a symbolic link to " << 0;
    // The new file beside it takes a name of its own, which must fit in a folder too.
    QTest::newRow("a name of 255 bytes, the longest a folder holds") << "longest name"
                                                                     << "" << 0600;
    QTest::newRow("a folder that does not exist") << "no folder"
                                                  << "the folder " << 0;
    QTest::newRow("a folder") << "folder"
                              << "it is a folder" << 0;
    QTest::newRow("a FIFO, which reading or writing would wait on")
        << "fifo"
        << "it is a pipe (FIFO), not a file" << 0;
    QTest::newRow("a device node, as /dev/null") << "device"
                                                 << "it is a device, not a file" << 0;
    // refusal() is expected to pass this row (see the compare after lstat) while writeWhole still
    // fails, so the row checks writeWhole's own test for a read-only file.
    QTest::newRow("a read-only file") << "file 0444"
                                      << "it is read-only" << 0;
}

void TestOutputFile::writesOnlyARegularFile() {
    QFETCH(QString, target);
    QFETCH(QString, refusal);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 251 's' characters plus ".kt5" make the 255-byte name; "no folder" names a file inside
    // "none", which is never created.
    const QString name = target == QLatin1String("longest name")
                             ? dir.filePath(QString(251, u's') + QStringLiteral(".kt5"))
                             : dir.filePath(target == QLatin1String("no folder")
                                                ? QStringLiteral("none/settings.kt5")
                                                : QStringLiteral("settings.kt5"));
    const QString real = dir.filePath(QStringLiteral("real.kt5"));
    // chmod after the write sets the exact bits whatever the umask is; "file 0640" gives mid(5) =
    // "0640", read in base 8 as 416, which is 0640.
    const auto makeFile = [](const QString& path, int permissions) {
        return writeAll(path, Old) &&
               chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(permissions)) == 0;
    };
    if (target.startsWith(QLatin1String("file ")))
        QVERIFY(makeFile(name, target.mid(5).toInt(nullptr, 8)));
    else if (target == QLatin1String("link"))
        QVERIFY(makeFile(real, 0640) && QFile::link(QStringLiteral("real.kt5"), name));
    else if (target == QLatin1String("link to link"))
        QVERIFY(makeFile(real, 0640) && QFile::link(real, dir.filePath("middle")) &&
                QFile::link(dir.filePath("middle"), name));
    else if (target == QLatin1String("dangling link"))
        QVERIFY(QFile::link(real, name));
    else if (target == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.kt5")));
    else if (target == QLatin1String("fifo"))
        QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0644) == 0);
    else if (target == QLatin1String("device") &&
             mknod(QFile::encodeName(name).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("making a device node needs privileges this run lacks");
    // Taken before either call, so a refused row can show the same file type and bits, the same
    // inode and the same entries afterwards.
    const struct stat before = Lstat(name);
    // System and Hidden bring in FIFOs, device nodes, dangling links and dot files, so a hidden
    // temporary file left beside the target would be counted.
    const QStringList entriesBefore =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    // refusal() must agree with the expected outcome, except for a read-only file.
    QCOMPARE(OutputFile::refusal(name).isEmpty(),
             refusal.isEmpty() || refusal == "it is read-only");
    QString error;
    const bool written = OutputFile::writeWhole(name, New, error);
    QCOMPARE(written, refusal.isEmpty());
    const QStringList entriesAfter =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!written) {
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
        // Touched in nothing: same kind, same node, nothing left beside it.
        const struct stat after = Lstat(name);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(entriesAfter, entriesBefore);
        // Only a plain file holds Old to compare; the other kinds have no content to read.
        if (target.startsWith(QLatin1String("file ")))
            QCOMPARE(readAll(name), Old);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(name), New);
    // On link rows the name must still be a symbolic link after the write; the mode is then read
    // from real.kt5.
    const bool linked = target.startsWith(QLatin1String("link"));
    QCOMPARE(S_ISLNK(Lstat(name).st_mode), linked);
    const QString file = linked ? real : name;
    QCOMPARE(static_cast<int>(Lstat(file).st_mode & 07777), mode);
    // An empty folder gains exactly one entry (0 becomes 1); a replaced target gains none, so
    // nothing is left beside it.
    QCOMPARE(entriesAfter.size(), std::max<qsizetype>(entriesBefore.size(), 1));
}

// Runs only where chown to another user works; after the write, uid, gid and 0660 must match what
// chown and chmod set, not the writer's.
void TestOutputFile::aReplacedFileKeepsItsOwner() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(name, Old));
    const QByteArray path = QFile::encodeName(name);
    // Another user's file that this user may write, as root may.
    constexpr uid_t OtherUser = 4321;
    constexpr gid_t OtherGroup = 8765;
    if (chown(path.constData(), OtherUser, OtherGroup) != 0)
        QSKIP("giving a file to another user needs privileges this run lacks");
    QVERIFY(chmod(path.constData(), 0660) == 0);
    QString error;
    QVERIFY2(OutputFile::writeWhole(name, New, error), qPrintable(error));
    QCOMPARE(readAll(name), New);
    const struct stat info = Lstat(name);
    QCOMPARE(info.st_uid, OtherUser);
    QCOMPARE(info.st_gid, OtherGroup);
    QCOMPARE(static_cast<int>(info.st_mode & 07777), 0660);
}

// Opens and writes through an OutputFile but never commits it.
void TestOutputFile::aFailedWriteLeavesNoTrace() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(name, Old));
    {
        // The inner scope ends the OutputFile's life before the checks below.
        OutputFile file(name);
        QVERIFY(file.open());
        QCOMPARE(file.device().write(New), New.size());
        // Not committed: the old file stays and the new one goes.
    }
    QCOMPARE(readAll(name), Old);
    // Files | Hidden would also find a hidden leftover; only site.kt5 may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"site.kt5"});
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_OutputFile.moc"
