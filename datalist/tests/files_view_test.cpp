// Large list files are read through a view of the file's own pages: the rows
// must keep their text whatever another program then does to the file
// (truncates it, writes over it), edits must not write into the file, and
// the forms that need a copy (UTF-8) still convert.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "test_env.h"

namespace {

// Rows enough for a file of more than a megabyte.
constexpr int RowCount = 40000;

std::string Row(int i) { return "user" + std::to_string(i) + "@example.fr;Nom " + std::to_string(i) + ";Ville"; }

std::string Text(const std::string& accent = {})
{
    std::string text = "Email;Nom;Ville\r\n";
    for (int i = 0; i < RowCount; ++i)
        text += Row(i) + accent + "\r\n";
    return text;
}

// Whether the process maps the file (the view is in use).
bool Mapped(const QString& path)
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

// Whether the system grants a read lease on the file (not on every file
// system, nor to every user): without one, files are read as before.
bool LeasesGranted(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0)
        close(fd);
    return granted;
}

// Another program changes the file: it waits until the view let go.
void OtherProgram(const QStringList& arguments)
{
    const QString python = QStandardPaths::findExecutable("python3");
    ASSERT_FALSE(python.isEmpty());
    ASSERT_EQ(QProcess::execute(python, QStringList{"-c"} + arguments), 0);
}

class FileViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
        Path = test_env::NewFolder("views") + "/list.csv";
    }
    void TearDown() override { FreeDictionaryList(); }
    // Writes the file and loads it; false where the system grants no lease.
    bool LoadMapped(TDataList& list, const std::string& text)
    {
        test_env::WriteFile(Path, QByteArray::fromStdString(text));
        if (!LeasesGranted(Path))
            return false;
        EXPECT_TRUE(LoadFromFile(list, Path));
        return true;
    }
    void ExpectRows(TDataList& list, const std::string& accent = {})
    {
        ASSERT_EQ(list.GetRowCount(), RowCount);
        for (int i : {0, 1, RowCount / 2, RowCount - 1})
            EXPECT_EQ(list.GetRow(i)->GetText(), Row(i) + accent) << i;
        EXPECT_EQ(list.GetRow(RowCount - 1)->GetField(1), "Nom " + std::to_string(RowCount - 1));
        // Every loaded row is counted as kept, as a row added by hand is.
        EXPECT_EQ(list.GetFlagCount(rfFiltered), RowCount);
    }
    QString Path;
};

TEST_F(FileViewTest, RowsOutliveTruncationAndOverwriting)
{
    const std::string text = Text();
    TDataList list;
    if (!LoadMapped(list, text))
        GTEST_SKIP() << "no file leases here";
    ASSERT_TRUE(Mapped(Path));
    ExpectRows(list);

    OtherProgram({"import sys; open(sys.argv[1], 'r+b').truncate(0)", Path});
    EXPECT_FALSE(Mapped(Path));   // the rows' bytes are the program's own now
    ExpectRows(list);
    OtherProgram({"import sys; open(sys.argv[1], 'wb').write(b'x' * 3000000)", Path});
    ExpectRows(list);
    list.GetRow(7)->SetField(1, "Nouveau");
    EXPECT_EQ(list.GetRow(7)->GetField(1), "Nouveau");
    list.DeleteRow(8);
    EXPECT_EQ(list.GetFlagCount(rfFiltered), RowCount - 1);
}

TEST_F(FileViewTest, EditsNeverReachTheFile)
{
    const std::string text = Text();
    TDataList list;
    if (!LoadMapped(list, text))
        GTEST_SKIP() << "no file leases here";
    ASSERT_TRUE(Mapped(Path));
    // Shorter and longer values, and a whole line.
    list.GetRow(3)->SetField(1, "N");
    list.GetRow(4)->SetField(2, "Une ville bien plus longue");
    list.GetRow(5)->SetText("autre@example.fr;A;B");
    EXPECT_EQ(list.GetRow(3)->GetField(1), "N");
    EXPECT_EQ(list.GetRow(4)->GetField(2), "Une ville bien plus longue");
    EXPECT_EQ(list.GetRow(6)->GetText(), Row(6));
    EXPECT_EQ(test_env::ReadFile(Path).toStdString(), text);

    // Saved over itself and read back: the edits, and nothing else changed.
    list.SetModified(true);
    ASSERT_EQ(SaveToFile(list, Path), 0);
    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, Path));
    ASSERT_EQ(back.GetRowCount(), RowCount);
    EXPECT_EQ(back.GetRow(3)->GetField(1), "N");
    EXPECT_EQ(back.GetRow(5)->GetText(), "autre@example.fr;A;B");
    EXPECT_EQ(back.GetRow(RowCount - 1)->GetText(), Row(RowCount - 1));
}

TEST_F(FileViewTest, EmbeddedAndUtf8FilesLoadAsBefore)
{
    // A list file with its definition: the body is viewed past the header.
    {
        TDataList list;
        test_env::WriteFile(Path, QByteArray::fromStdString(Text()));
        ASSERT_TRUE(LoadFromFile(list, Path));
        SetSpecMode(list, smEmbedded);
        list.SetModified(true);
        ASSERT_EQ(SaveToFile(list, Path + ".txt"), 0);
        TDataList back;
        ASSERT_TRUE(LoadFromFile(back, Path + ".txt"));
        ExpectRows(back);
        EXPECT_EQ(back.GetFieldCount(), 3);
        EXPECT_EQ(back.Fields().GetFieldDef(1)->Name, "Nom");
    }
    // UTF-8 is converted to the program's own characters.
    test_env::WriteFile(Path, QByteArray::fromStdString(Text("\xC3\xA9")));
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, Path));
    ExpectRows(list, "\xE9");
}

}  // namespace
