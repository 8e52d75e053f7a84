// Read File and Write File through the dialog seam: what loads, what is
// refused, what a save leaves on disk, and that a failed save keeps the old file.
#include "block/block_file.h"
#include "link/unique_fd.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/forked_call.h"
#include "tests/support/row_name.h"
#include "tests/support/special_files.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

using testing::DialogLog;
using testing::FakeUserDialogs;

// Tests compare the whole message list with one of these, so a second box fails a test just as a
// wrong text does.
const QString ReadError = QStringLiteral("Error: Read file error");
const QString WriteError = QStringLiteral("Error: Write file error");

// Byte i is (37 * i + 11) mod 256, so a file starts 11, 48, 85. As 37 is odd, no value repeats
// within 256 bytes, and a shifted or swapped byte shows up in the comparison.
QByteArray patternBytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// A file that cannot be opened gives a 13-byte marker rather than nothing, so it passes neither
// for an empty file nor for a 20-byte block.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return file.readAll();
}

// Opening with WriteOnly empties a file that already exists. The result also serves as a probe:
// one test below expects false to show that a folder takes no new files.
bool putFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Drives a real window whose file dialogs are replaced by fakes. A test queues the user's answer
// in log_, presses a button, then reads from log_ which dialogs and messages were shown.
class BlockFileTest : public ::testing::Test {
  protected:
    // The window is built in the body, not in an initializer, so that fake_ already exists and the
    // delay is already zero when the form first sees the station.
    BlockFileTest() {
        session_.SensorsUpdateDelay = 0;
        form_ =
            std::make_unique<TFormMain>(station_, nullptr, std::make_unique<FakeUserDialogs>(log_));
    }

    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString &name) const { return dir_.filePath(name); }

    // QStringList::value gives an empty string past the end, so a list shorter than ten clears the
    // remaining fields.
    void setFields(const QStringList &texts) {
        for (int i = 0; i < 10; ++i)
            ui().field(i)->setText(texts.value(i));
    }
    QStringList fields() const {
        QStringList texts;
        for (int i = 0; i < 10; ++i)
            texts << ui().field(i)->text();
        return texts;
    }
    // Marks the fields so that a change by a failed load would show.
    const QStringList marked{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};

    // Queues exactly one answer for the one dialog the button opens. A null QString stands for a
    // cancelled dialog.
    void readFile(const QString &answer) {
        log_.answers.push_back(answer);
        form_->ReadFileBtn();
    }
    void writeFile(const QString &answer) {
        log_.answers.push_back(answer);
        form_->WriteFileBtn();
    }
    // Hidden entries are included so that a temporary file with a leading dot is noticed. QDir
    // sorts by name, which lets tests compare with a fixed list. FIFOs, sockets and devices would
    // need QDir::System and do not appear here.
    QStringList folderEntries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Member order matters: session_ refers into station_, fake_ is built from session_, and form_
    // comes last so that it is destroyed first, while the station and the log it was given still
    // exist.
    Station station_;

    PhoneSession &session_ = station_.session();
    testing::FakeZdk fake_{session_.Zdk};
    QTemporaryDir dir_;
    DialogLog log_;
    std::unique_ptr<TFormMain> form_;
    // The window's controls, found as a user finds them.
    testing::FormControls ui() const { return controlsOf(*form_); }
};

struct LoadCase {
    const char *name;
    // Also part of the file's name, as in load-19.blk, so each row needs its own size.
    int size;
    bool loads;
};

// A block is ten words of two bytes. With 19 bytes the tenth word lacks its high byte, and the
// whole file is refused rather than nine fields being filled.
TEST_F(BlockFileTest, LoadsTheFirstTwentyBytesOrRefusesAShortFile) {
    const LoadCase cases[] = {
        {"exactly 20 bytes", 20, true},
        {"25 bytes, the last 5 ignored", 25, true},
        {"empty", 0, false},
        {"19 bytes", 19, false},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patternBytes(c.size);
        const QString file = path(QStringLiteral("load-%1.blk").arg(c.size));
        ASSERT_TRUE(putFile(file, bytes));
        // Marked again for each row; otherwise the numbers of an earlier successful load would
        // still stand in the fields when a refused one is checked.
        setFields(marked);
        log_.messages.clear();
        readFile(file);
        if (c.loads) {
            // Word i is byte 2i plus 256 times byte 2i + 1: the pattern's first word is 11 + 256 *
            // 48 = 12299. The casts to uint8_t keep bytes above 127 from counting as negative
            // where char is signed.
            QStringList expected;
            for (int i = 0; i < 10; ++i)
                expected << QString::number(static_cast<uint8_t>(bytes[2 * i]) +
                                            256 * static_cast<uint8_t>(bytes[2 * i + 1]));
            EXPECT_EQ(fields(), expected);
            EXPECT_TRUE(log_.messages.isEmpty());
        } else {
            EXPECT_EQ(fields(), marked);
            EXPECT_EQ(log_.messages, QStringList{ReadError});
        }
    }
}

// Beside the box's own text, the details name the file and give the reason
// the system or the check gave.
TEST_F(BlockFileTest, TheBoxesNameTheFileAndTheReason) {
    ASSERT_TRUE(putFile(path("short.blk"), patternBytes(3)));
    // The reasons are written as the window shows them, with a small first letter and a full stop;
    // loadBlockFile itself gives "No such file or directory". The last row's reason is empty
    // because only the start of the text is compared there and the system's wording is left open.
    const struct {
        const char *name;
        bool write;
        QString path;
        const char *reason;
    } cases[] = {
        {"a 3-byte file", false, path("short.blk"), "it holds only 3 of the 20 bytes of a block."},
        {"a missing file", false, path("missing.blk"), "no such file or directory."},
        {"a folder nobody may write", true, QStringLiteral("/proc/sys/x.blk"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_.messages.clear();
        log_.details.clear();
        if (c.write)
            writeFile(c.path);
        else
            readFile(c.path);
        // These two are assertions, not expectations, because the next step indexes the first
        // entry of the details.
        ASSERT_EQ(log_.messages, QStringList{c.write ? WriteError : ReadError});
        ASSERT_EQ(log_.details.size(), 1);
        const QString &details = log_.details[0];
        const QString said = c.path +
                             (c.write ? QStringLiteral(" could not be written: ")
                                      : QStringLiteral(" could not be read: ")) +
                             QString::fromLatin1(c.reason);
        EXPECT_TRUE(details.startsWith(said)) << details.toStdString();
        // Takes what follows the first colon and blank. The next check wants a full stop after at
        // least four characters, so an empty reason fails, and so does one without a full stop,
        // where indexOf gives -1. This is what tests the row with no fixed reason.
        const QString reason = details.mid(details.indexOf(QLatin1String(": ")) + 2);
        EXPECT_GT(reason.indexOf(QLatin1Char('.')), 3) << "a reason: " << details.toStdString();
        EXPECT_TRUE(details.contains(QStringLiteral("The fields are as they were.")));
    }
}

// The low byte comes first: 0x70 then 0x11 at offsets 10 and 11 is 0x1170, which is 4464 in the
// sixth field. Byte 1 alone set to 1 gives 256, and two 0xFF bytes give 65535, so words are shown
// unsigned.
TEST_F(BlockFileTest, ShowsLittleEndianWordsInDecimal) {
    QByteArray bytes(20, '\0');
    bytes[1] = 0x01;
    bytes[10] = 0x70;
    bytes[11] = 0x11;
    bytes[18] = static_cast<char>(0xFF);
    bytes[19] = static_cast<char>(0xFF);
    ASSERT_TRUE(putFile(path("example.blk"), bytes));
    readFile(path("example.blk"));
    EXPECT_EQ(fields(), (QStringList{"256", "0", "0", "0", "0", "4464", "0", "0", "0", "65535"}));
}

// The rows fail at different stages: finding the file, treating a folder as a file, walking a path
// through a regular file, and reading after a successful open. The result must be the same for
// each: one message and untouched fields.
TEST_F(BlockFileTest, FileThatCannotBeReadLeavesTheFieldsAlone) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.blk"));
    ASSERT_TRUE(putFile(path("plain"), patternBytes(20)));
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"missing file", path("missing.blk")},
        {"a folder", path("folder.blk")},
        {"below a regular file", path("plain/inner.blk")},
        // Opens, but reading its start fails: nothing is mapped at address 0.
        {"read error after opening", QStringLiteral("/proc/self/mem")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setFields(marked);
        log_.messages.clear();
        readFile(c.path);
        EXPECT_EQ(fields(), marked);
        EXPECT_EQ(log_.messages, QStringList{ReadError});
    }
}

// The count of two dialogs shows that both buttons really asked; without it, a button that did
// nothing at all would pass as well.
TEST_F(BlockFileTest, CancelledDialogsChangeNothing) {
    setFields(marked);
    readFile(QString());
    writeFile(QString());
    EXPECT_EQ(log_.dialogsShown.size(), 2u);
    EXPECT_EQ(fields(), marked);
    EXPECT_TRUE(log_.messages.isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

// The typed 70000 does not fit a word and is stored modulo 65536: 70000 - 65536 = 4464 = 0x1170,
// so bytes 10 and 11 are 0x70 and 0x11.
TEST_F(BlockFileTest, SavesTheFieldsAsTwentyLittleEndianBytes) {
    setFields({"256", "0", "0", "0", "0", "70000", "0", "0", "0", "0"});
    writeFile(path("saved.blk"));
    QByteArray expected(20, '\0');
    expected[1] = 0x01;
    expected[10] = 0x70;
    expected[11] = 0x11;
    EXPECT_EQ(fileBytes(path("saved.blk")), expected);
    EXPECT_TRUE(log_.messages.isEmpty());
    // The fields keep what was typed.
    EXPECT_EQ(ui().Edit6->text(), "70000");
    EXPECT_EQ(folderEntries(), QStringList{"saved.blk"});
    // A new file gets the usual permissions, as any program's would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("saved.blk")).constData(), &status), 0);
    // With a umask of 022 this is 0644. A save that went through a private 0600 temporary file and
    // kept its mode would fail here. The mask was read by setting it to 0 and putting it back at
    // once, as umask has no plain query.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// The old file is 30 bytes long, so a save that wrote over it without cutting it would leave ten
// 0xEE bytes at the end. Mode 0640 differs from what a new file gets under the common umask of
// 022, which shows that the old mode is carried over.
TEST_F(BlockFileTest, SavingOverAnExistingFileReplacesIt) {
    ASSERT_TRUE(putFile(path("old.blk"), QByteArray(30, '\xEE')));
    ASSERT_EQ(::chmod(QFile::encodeName(path("old.blk")).constData(), 0640), 0);
    setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    writeFile(path("old.blk"));
    const QByteArray saved = fileBytes(path("old.blk"));
    ASSERT_EQ(saved.size(), 20);
    // The values 1 to 10 fit in the low byte, so each high byte must be zero.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(saved[2 * i]), i + 1);
        EXPECT_EQ(saved[2 * i + 1], '\0');
    }
    EXPECT_TRUE(log_.messages.isEmpty());
    EXPECT_EQ(folderEntries(), QStringList{"old.blk"});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("old.blk")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Odd texts become plain words on saving: "-1" is 65535, "  12abc" is 12, 65536 wraps to 0, "1 2"
// is 1 and "0x10" is 0. A text without a number takes the word before it, so the empty fourth
// field repeats 12 and "abc" repeats 0.
TEST_F(BlockFileTest, SaveThenLoadGivesTheSameBytes) {
    setFields({"007", "-1", "  12abc", "", "65536", "+5", "1 2", "0x10", "abc", "70000"});
    writeFile(path("round.blk"));
    const QByteArray saved = fileBytes(path("round.blk"));
    ASSERT_EQ(saved.size(), 20);
    setFields(marked);
    readFile(path("round.blk"));
    EXPECT_EQ(fields(), (QStringList{"7", "65535", "12", "12", "0", "5", "1", "0", "0", "4464"}));
    // The second save starts from the plain numbers the load put in the fields. Equal bytes show
    // that showing a word in decimal and converting it back loses nothing.
    writeFile(path("again.blk"));
    EXPECT_EQ(fileBytes(path("again.blk")), saved);
    EXPECT_TRUE(log_.messages.isEmpty());
}

// The first row names an existing folder without an extension. The usual added ".blk" must not
// turn this into a save to folder.blk beside it, so that name is checked as well.
TEST_F(BlockFileTest, SaveThatCannotStartLeavesNothingBehind) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
    ASSERT_TRUE(putFile(path("plain"), patternBytes(20)));
    const struct {
        const char *name;
        QString path;
        QString mustNotExist;
    } cases[] = {
        {"a folder", path("folder"), path("folder.blk")},
        {"below a regular file", path("plain/inner.blk"), path("plain/inner.blk")},
        {"a folder nobody may write, root included", QStringLiteral("/proc/vst-block-test.blk"),
         QStringLiteral("/proc/vst-block-test.blk")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        log_.messages.clear();
        writeFile(c.path);
        EXPECT_EQ(log_.messages, QStringList{WriteError});
        // Only a regular file counts as something left behind.
        EXPECT_FALSE(QFileInfo::exists(c.mustNotExist) && QFileInfo(c.mustNotExist).isFile());
        EXPECT_EQ(ui().Edit10->text(), "10");
    }
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    EXPECT_EQ(fileBytes(path("plain")), patternBytes(20));
    // The folder and the plain file made above are all that may be here, so a stray temporary file
    // from the first two rows would show.
    EXPECT_EQ(folderEntries(), (QStringList{"folder", "plain"}));
}

using vsttest::FileSizeLimit;

// The limit of 10 lets the 20-byte block get only partly written, so the save fails in the middle
// and not at the start. The old bytes must survive that.
TEST_F(BlockFileTest, FailedSaveKeepsTheOldFile) {
    const QByteArray old = patternBytes(20);
    ASSERT_TRUE(putFile(path("keep.blk"), old));
    setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    {
        FileSizeLimit limit(10);
        // Without this check, a limit that did not take hold would let the save succeed, and the
        // failure below would point at the wrong cause.
        ASSERT_TRUE(limit.active());
        writeFile(path("keep.blk"));
    }
    EXPECT_EQ(log_.messages, QStringList{WriteError});
    EXPECT_EQ(fileBytes(path("keep.blk")), old);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(folderEntries(), QStringList{"keep.blk"});
}

// Makes this thread's file-system checks those of an ordinary user while it
// lives: for root, nobody's (a folder's mode does not stop root otherwise);
// for anyone else, themselves.
class OrdinaryUserFiles {
  public:
    // The test below gives its target file to this same id; the two must match, or the user could
    // not write the file either.
    static constexpr unsigned Nobody = 65534;
    // On Linux, moving the file-system user id from 0 to another also drops the capabilities that
    // let root pass over mode bits, which is why mode 0555 then counts. Neither call reports a
    // failure, so a test has to prove the effect itself, as the probe file below does.
    OrdinaryUserFiles() : asRoot_(::geteuid() == 0) {
        if (asRoot_) {
            ::setfsgid(Nobody);
            ::setfsuid(Nobody);
        }
    }
    // Back to root at the end of the scope, so that later changes of mode and the removal of the
    // folder are done with root's rights again.
    ~OrdinaryUserFiles() {
        if (asRoot_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    // A copy's destructor would restore root while the first object still lives, and the rest of
    // the scope would run unrestricted.
    OrdinaryUserFiles(const OrdinaryUserFiles &) = delete;
    OrdinaryUserFiles &operator=(const OrdinaryUserFiles &) = delete;

  private:
    bool asRoot_;
};

// A writable block file in a folder that takes no new files (a shared one, not
// the user's) is written in place rather than refused.
TEST_F(BlockFileTest, SavingWhereNoTemporaryFileMayBeMadeWritesInPlace) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("shared"));
    const QString target = path("shared/calib.blk");
    ASSERT_TRUE(putFile(target, QByteArray(20, '\xEE')));
    const std::string folder = QFile::encodeName(path("shared")).toStdString();
    // QTemporaryDir makes its folder with mode 0700. When root runs the tests, the ordinary user
    // could not even reach "shared" inside it without this.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    const uid_t owner = ::geteuid() == 0 ? OrdinaryUserFiles::Nobody : ::geteuid();
    // Run by root, this hands the file to the user about to write it; run by anyone else, it names
    // the owner the file already has. The group, given as -1, stays unchanged.
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), owner, static_cast<gid_t>(-1)), 0);
    // Without write permission on the folder no file can be created or renamed in it, while
    // calib.blk itself stays writable for its owner. The mode goes back to 0755 after the save so
    // that the temporary folder can be cleared away.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        const OrdinaryUserFiles user;
        // Proves that the restriction works. If the probe could be made, the save could use a
        // temporary file too, and the test would pass without ever writing in place.
        ASSERT_FALSE(putFile(path("shared/probe"), "x")) << "the folder still takes new files";
        writeFile(target);
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(log_.messages.isEmpty()) << log_.messages.join("; ").toStdString();
    const QByteArray saved = fileBytes(target);
    ASSERT_EQ(saved.size(), 20);
    // Offset 18 is the low byte of the tenth word, so the new fields arrived up to the end of the
    // block.
    EXPECT_EQ(static_cast<uint8_t>(saved[18]), 10);
    EXPECT_EQ(QDir(path("shared")).entryList(QDir::Files), QStringList{"calib.blk"});
}

// Only a name without any dot extension gains ".blk": "calib" becomes calib.blk, while "other.bin"
// and "dotted." are used as given.
TEST_F(BlockFileTest, NameWithoutExtensionGetsBlk) {
    ASSERT_TRUE(putFile(path("noext"), patternBytes(20)));
    setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    writeFile(path("calib"));
    EXPECT_EQ(fileBytes(path("calib.blk")).size(), 20);
    EXPECT_FALSE(QFileInfo::exists(path("calib")));
    writeFile(path("other.bin"));
    EXPECT_EQ(fileBytes(path("other.bin")).size(), 20);
    EXPECT_FALSE(QFileInfo::exists(path("other.bin.blk")));
    // A name that ends in a dot was given an extension on purpose: an empty one.
    writeFile(path("dotted."));
    EXPECT_EQ(fileBytes(path("dotted.")).size(), 20);
    EXPECT_EQ(folderEntries(), (QStringList{"calib.blk", "dotted.", "noext", "other.bin"}));

    // Loading "calib" finds the saved calib.blk.
    setFields(marked);
    // No file is called plain "calib" here, so the load has to try the name with ".blk" added. The
    // file "noext", which does exist, must be taken as it stands.
    readFile(path("calib"));
    EXPECT_EQ(fields(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // A file that exists under a name without extension loads as it is.
    readFile(path("noext"));
    // The first two pattern bytes are 11 and 48, which makes 12299.
    EXPECT_EQ(ui().Edit1->text(), QString::number(11 + 256 * 48));
    EXPECT_TRUE(log_.messages.isEmpty());
    // Each dialog keeps its own last choice, so the reads made after the last save do not change
    // what the write dialog holds.
    EXPECT_EQ(form_->WriteFileDialog.FileName(), path("dotted."));
    EXPECT_EQ(form_->ReadFileDialog.FileName(), path("noext"));
}

// A dialog is logged with what it offers on opening, so a choice shows in the next dialog of the
// same kind. The missing file chosen in the third call is seen in the fourth, and the cancel in
// the second leaves a.blk for the third.
TEST_F(BlockFileTest, DialogsOfferTheirSettingsAndTheLastChoice) {
    ASSERT_TRUE(putFile(path("a.blk"), patternBytes(20)));
    readFile(path("a.blk"));
    readFile(QString());
    readFile(path("missing.blk"));
    readFile(QString());
    writeFile(path("b.blk"));
    writeFile(QString());
    // Guards the loop below, which indexes the log by row.
    ASSERT_EQ(log_.dialogsShown.size(), 6u);

    const struct {
        const char *name;
        FileDialogSettings::Kind kind;
        QString title;
        QString fileName;
    } expected[] = {
        {"first open", FileDialogSettings::Kind::Open, "Block File To Read", QString()},
        {"after a choice", FileDialogSettings::Kind::Open, "Block File To Read", path("a.blk")},
        {"a cancel keeps the choice", FileDialogSettings::Kind::Open, "Block File To Read",
         path("a.blk")},
        {"a failed choice is still offered", FileDialogSettings::Kind::Open, "Block File To Read",
         path("missing.blk")},
        {"first save", FileDialogSettings::Kind::Save, "Block File To Write", "Current.blk"},
        {"after a save", FileDialogSettings::Kind::Save, "Block File To Write", path("b.blk")},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const FileDialogSettings &shown = log_.dialogsShown[i];
        EXPECT_EQ(shown.kind, expected[i].kind);
        EXPECT_EQ(shown.title, expected[i].title);
        EXPECT_EQ(shown.filter, "Block files|*.blk");
        EXPECT_EQ(shown.defaultExtension, "*.blk");
        EXPECT_EQ(shown.fileName, expected[i].fileName);
    }
    // One message in all: the missing file. Cancels and successful calls add none.
    EXPECT_EQ(log_.messages, QStringList{ReadError});
}

} // namespace
} // namespace vostrel

namespace vostrel {
namespace {

// What stands at a block file's name: a slip of the hand may name a port's
// device, a FIFO or a folder instead of a file.
enum class Kind { Fifo, Device, LinkToDevice, Folder, Socket };

struct TargetCase {
    const char *name;
    Kind kind;
    // The full reason text, expected alike from a load and from a save.
    const char *reason;
};

// The link's row gives the reason of the device behind it, so the kind is judged after following
// the link.
const TargetCase targetCases[] = {
    {"a FIFO", Kind::Fifo, "not a regular file (a FIFO)"},
    {"a character device", Kind::Device, "not a regular file (a character device)"},
    {"a link to a character device", Kind::LinkToDevice, "not a regular file (a character device)"},
    {"a folder", Kind::Folder, "not a regular file (a folder)"},
    {"a socket", Kind::Socket, "not a regular file (a socket)"},
};

// Places one special file in a fresh folder for each row and notes its identity, so that a test
// can show afterwards that neither a load nor a save replaced it.
class BlockFileTargets : public ::testing::TestWithParam<TargetCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        node_ = QFile::encodeName(dir_.filePath("node")).toStdString();
        // name_ is what gets loaded and saved, node_ is the special file itself. They differ only
        // in the link's row, where name_ is the link.
        name_ = GetParam().kind == Kind::LinkToDevice ? dir_.filePath("link.blk")
                                                      : dir_.filePath("node");
        const Kind kind = GetParam().kind;
        // The last branch serves both device rows; the link is added further down.
        special_ = vsttest::makeSpecialFile(
            node_, kind == Kind::Fifo     ? vsttest::SpecialKind::Fifo
                   : kind == Kind::Folder ? vsttest::SpecialKind::Folder
                   : kind == Kind::Socket ? vsttest::SpecialKind::Socket
                                          : vsttest::SpecialKind::CharacterDevice);
        // Only the device rows may be skipped. A FIFO, folder or socket needs no special rights,
        // so failing to make one is a failure of the test.
        if (!special_.made && (kind == Kind::Device || kind == Kind::LinkToDevice))
            GTEST_SKIP() << "mknod needs root";
        ASSERT_TRUE(special_.made);
        if (kind == Kind::LinkToDevice) {
            ASSERT_EQ(::symlink(node_.c_str(), QFile::encodeName(name_).constData()), 0);
        }
        ASSERT_EQ(::lstat(node_.c_str(), &before_), 0);
    }

    // A save that renames a new file over the node would change its type and inode, and one that
    // recreated a device might change its device number. lstat looks at the node itself without
    // following a link.
    void expectNodeUntouched() {
        struct stat after {};
        ASSERT_EQ(::lstat(node_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before_.st_mode) << "replaced by a regular file";
        EXPECT_EQ(after.st_ino, before_.st_ino);
        EXPECT_EQ(after.st_rdev, before_.st_rdev);
        // Nothing left beside it either (no temporary file).
        const QStringList entries =
            QDir(dir_.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(entries, GetParam().kind == Kind::LinkToDevice ? (QStringList{"link.blk", "node"})
                                                                 : QStringList{"node"});
    }

    QTemporaryDir dir_;
    std::string node_;
    QString name_;
    vsttest::SpecialFile special_;
    struct stat before_ {};
};

TEST_P(BlockFileTargets, IsNeitherReplacedNorReadNorWaitedOn) {
    PucWasRecord record{};
    record.fill(0x5A);
    // In a child first: a save or a load that waits on a FIFO fails there.
    const std::optional<int> saved =
        vsttest::callInChild([&] { return saveBlockFile(name_, record).ok ? 1 : 0; });
    // The child gives 1 for a success and 0 for a refusal. An empty optional, when no result came
    // back, does not equal 0 either, so this one check covers both faults.
    ASSERT_EQ(saved, 0) << "saved, or hung";
    const std::optional<int> loaded =
        vsttest::callInChild([&] { return loadBlockFile(name_).record ? 1 : 0; });
    ASSERT_EQ(loaded, 0) << "loaded, or hung";

    // Repeated in this process because the child hands back only a number, and the reason texts
    // are needed here. The plain forms, writeBlockFile and readBlockFile, must refuse as well.
    const BlockFileWrite save = saveBlockFile(name_, record);
    EXPECT_FALSE(save.ok);
    EXPECT_EQ(save.reason.toStdString(), GetParam().reason);
    EXPECT_FALSE(writeBlockFile(name_, record));
    const BlockFileRead load = loadBlockFile(name_);
    EXPECT_FALSE(load.record.has_value());
    EXPECT_EQ(load.reason.toStdString(), GetParam().reason);
    EXPECT_FALSE(readBlockFile(name_).has_value());
    // Comes last, so it covers the attempts made in the children as well as those made here.
    expectNodeUntouched();
}

// The row names contain blanks, which googletest does not accept in a test's name, so rowName
// supplies the suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, BlockFileTargets, ::testing::ValuesIn(targetCases),
                         [](const auto &info) { return vsttest::rowName(info.param.name); });

// Why a load or a save failed, for the front ends to tell.
TEST(BlockFileReasons, AreGivenAsValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PucWasRecord record{};
    record.fill(0x11);
    ASSERT_TRUE(putFile(dir.filePath("short.blk"), QByteArray(12, 'x')));
    // Its first 20 bytes equal the record filled with 0x11, so it must load as that record with
    // the last five bytes ignored.
    ASSERT_TRUE(putFile(dir.filePath("long.blk"), QByteArray(25, '\x11')));
    const struct {
        const char *name;
        QString path;
        bool loads;
        QString reason;
    } loads[] = {
        {"missing", dir.filePath("missing.blk"), false, "No such file or directory"},
        {"short", dir.filePath("short.blk"), false, "it holds only 12 of the 20 bytes of a block"},
        {"longer than a block", dir.filePath("long.blk"), true, ""},
        {"below a regular file", dir.filePath("short.blk/x.blk"), false, "Not a directory"},
    };
    for (const auto &row : loads) {
        SCOPED_TRACE(row.name);
        const BlockFileRead read = loadBlockFile(row.path);
        EXPECT_EQ(read.record.has_value(), row.loads);
        // A successful load must leave the reason empty, which is why the long file's row expects
        // "".
        EXPECT_EQ(read.reason, row.reason);
        if (row.loads) {
            EXPECT_EQ(*read.record, record);
        }
    }
    const BlockFileWrite saved = saveBlockFile(dir.filePath("new.blk"), record);
    EXPECT_TRUE(saved.ok);
    EXPECT_TRUE(saved.reason.isEmpty()) << saved.reason.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath("new.blk")),
              QByteArray(reinterpret_cast<const char *>(record.data()), 20));
    const BlockFileWrite nowhere = saveBlockFile(dir.filePath("no/such/folder.blk"), record);
    EXPECT_FALSE(nowhere.ok);
    // Only the presence of a reason is required here, not its wording.
    EXPECT_FALSE(nowhere.reason.isEmpty());
    {
        const FileSizeLimit limit(10);
        ASSERT_TRUE(limit.active());
        const BlockFileWrite full = saveBlockFile(dir.filePath("full.blk"), record);
        EXPECT_FALSE(full.ok);
        // The system's text for a write past the size limit must come through, not a general
        // message.
        EXPECT_EQ(full.reason, "File too large");
    }
}

// Write File in the window takes the same path: a FIFO at the chosen name is
// refused with the window's own message and left as it is.
TEST_F(BlockFileTest, WriteFileOntoAFifoIsRefused) {
    const std::string fifo = QFile::encodeName(path("pipe.blk")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // What the two buttons call, first where a wait on the FIFO cannot hang the test.
    ASSERT_EQ(vsttest::callInChild([&] {
                  // Joined by "or", so the child returns 0 only if both the write and the read are
                  // refused.
                  return writeBlockFile(path("pipe.blk"), PucWasRecord{}) ||
                         readBlockFile(path("pipe.blk"));
              }),
              0);
    setFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    writeFile(path("pipe.blk"));
    readFile(path("pipe.blk"));
    // The order follows the two calls: the save is refused first, then the load.
    EXPECT_EQ(log_.messages, (QStringList{WriteError, ReadError}));
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Listed with QDir::System, since folderEntries would leave the FIFO out and show an empty
    // folder.
    EXPECT_EQ(QDir(dir_.path())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pipe.blk"});
}

} // namespace
} // namespace vostrel
