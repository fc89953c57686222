#include "platform/profile_ini.h"
#include "full_disk.h"
#include "test_env.h"
#include "unprivileged_rerun.h"

#include <QDir>
#include <QFile>
#include <cctype>
#include <random>

#include <gtest/gtest.h>

TEST(ProfileIni, LookupIgnoresCaseAndFirstMatchWins)
{
    ProfileIni ini(QString{});
    ini.SetText("[Main]\r\nName = first \r\nname=second\r\n[main]\r\nOther=x\r\n[B]\nK=\"a, b\" ,c\n");
    EXPECT_EQ(ini.ReadString("MAIN", "NAME", "d"), "first");
    EXPECT_EQ(ini.ReadString("main", "other", "d"), "d");  // second [main] is not searched
    EXPECT_EQ(ini.ReadString("b", "k", ""), "\"a, b\" ,c");
    EXPECT_EQ(ini.ReadString("none", "k", "def"), "def");
    EXPECT_TRUE(ini.SectionExists("b"));
    EXPECT_FALSE(ini.ValueExists("b", "zz"));
}

TEST(ProfileIni, IntegerAndBooleanReads)
{
    ProfileIni ini(QString{});
    ini.SetText("[S]\nA=42\nB=-7\nC=0x1F\nD=abc\nE=12abc\nF=\nG= 5\n");
    struct { const char* key; int value; } rows[] = {
        {"A", 42}, {"B", -7}, {"C", 31}, {"D", 0}, {"E", 12}, {"F", 0}, {"G", 5}, {"missing", 99},
    };
    for (auto r : rows)
        EXPECT_EQ(ini.ReadInteger("S", r.key, 99), r.value) << r.key;
    EXPECT_TRUE(ini.ReadBool("S", "A", false));
    EXPECT_FALSE(ini.ReadBool("S", "D", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST(ProfileIni, WritesKeepOtherLinesAndUseCrlf)
{
    QString path = test_env::Home() + "/a/b/test.ini";
    {
        ProfileIni ini(path);
        ini.WriteString("One", "K", "v1");
        ini.WriteInteger("Two", "N", 3);
        ini.WriteString("one", "k", "v2");
        ini.WriteBool("One", "Flag", true);
    }
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[One]\r\nK=v2\r\nFlag=1\r\n[Two]\r\nN=3\r\n"));
    ProfileIni ini(path);
    ini.EraseSection("ONE");
    ini.DeleteKey("Two", "N");
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[Two]\r\n"));
}

TEST(ProfileIni, SectionListsAndWindows1252Bytes)
{
    ProfileIni ini(QString{});
    ini.SetText("; comment\r\n[Caf\xe9]\r\nCl\xe9=\xa4\r\nnoequals\r\n[X]\r\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Caf\xe9", "X"}));
    EXPECT_EQ(ini.ReadSectionValues("caf\xe9"), (std::vector<std::string>{"Cl\xe9=\xa4"}));
    EXPECT_EQ(ini.Text(), "; comment\r\n[Caf\xe9]\r\nCl\xe9=\xa4\r\nnoequals\r\n[X]\r\n");
}

TEST(ProfileIni, WriteUnderAFileRaises)
{
    // The parent "folder" is a regular file: no rights let the write through.
    QString blocker = test_env::WriteFile(test_env::Home() + "/blocker", "x");
    ProfileIni ini(blocker + "/sub/x.ini");
    EXPECT_THROW(ini.WriteString("A", "B", "1"), EIniFileError);
    EXPECT_EQ(test_env::ReadFile(blocker), QByteArray("x"));
}

TEST(ProfileIni, FailedWriteRaisesAndKeepsOldFile)
{
    if (unprivileged::RerunAsNobody())
        return;
    QString dir = test_env::NewFolder("ro");
    QString path = test_env::WriteFile(dir + "/x.ini", "[A]\r\nB=1\r\n");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile(dir + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    ProfileIni ini(path);
    EXPECT_THROW(ini.WriteString("A", "B", "2"), EIniFileError);
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\nB=1\r\n"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ProfileIni, FullDiskRaisesAndKeepsOldFile)
{
    TFullDisk disk(256);
    SKIP_WITHOUT_FULL_DISK(disk);
    const QString path = test_env::WriteFile(disk.Path() + "/x.ini", "[A]\r\nB=1\r\n");
    disk.Fill();
    ProfileIni ini(path);
    EXPECT_THROW(ini.WriteString("A", "B", "2"), EIniFileError);
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\nB=1\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files), QStringList{"x.ini"});
    disk.Free();
    ini.UpdateFile();
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\nB=2\r\n"));
}

TEST(ProfileIni, DamagedLinesAreFoundAndDropped)
{
    ProfileIni ini(QString{});
    static const char text[] = "; note\r\n[A]\r\nK=1\r\n\x01\x02junk\r\nplain words\r\n\r\n[B\0x]\r\nL=2\r\n[C]\r\nM=3\r\n";
    ini.SetText(std::string_view(text, sizeof text - 1));
    EXPECT_EQ(ini.DamagedLines(), 3);
    EXPECT_EQ(ini.DropDamagedLines(), 4);  // the damaged header takes its key
    EXPECT_EQ(ini.Text(), "; note\r\n[A]\r\nK=1\r\n\r\n[C]\r\nM=3\r\n");
    EXPECT_EQ(ini.DamagedLines(), 0);
    EXPECT_EQ(ini.ReadString("c", "m", ""), "3");
}

namespace {

// The profile as it was before its sections were indexed: every lookup walks
// the lines. The indexed profile must answer and write exactly as it does.
class PlainIni {
public:
    void SetText(std::string_view bytes)
    {
        L.clear();
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t end = bytes.find_first_of("\r\n", pos);
            std::string_view raw = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            Line line;
            line.text = std::string(raw);
            std::string_view t = Trim(raw);
            if (!t.empty() && t.front() == '[') {
                size_t close = t.find(']');
                line.isSection = true;
                line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            } else if (size_t eq = t.find('='); eq != std::string_view::npos) {
                line.isKey = true;
                line.name = std::string(Trim(t.substr(0, eq)));
                line.value = std::string(Trim(t.substr(eq + 1)));
            }
            L.push_back(std::move(line));
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
            if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
        }
    }
    std::string Text() const
    {
        std::string out;
        for (const Line& l : L)
            out += l.text + "\r\n";
        return out;
    }
    std::string Read(std::string_view s, std::string_view k) const
    {
        int i = FindKey(FindSection(s), k);
        return i < 0 ? "<none>" : L[size_t(i)].value;
    }
    std::vector<std::string> Keys(std::string_view s) const
    {
        std::vector<std::string> out;
        int sec = FindSection(s);
        if (sec < 0)
            return out;
        for (int i = sec + 1; i < End(sec); ++i)
            if (L[size_t(i)].isKey)
                out.push_back(L[size_t(i)].name + "=" + L[size_t(i)].value);
        return out;
    }
    std::vector<std::string> Sections() const
    {
        std::vector<std::string> out;
        for (const Line& l : L)
            if (l.isSection)
                out.push_back(l.name);
        return out;
    }
    void Write(std::string_view section, std::string_view key, std::string_view value)
    {
        std::string k(Trim(key)), v(Trim(value));
        int s = FindSection(section);
        if (s < 0) {
            Line head;
            head.isSection = true;
            head.name = std::string(Trim(section));
            head.text = "[" + head.name + "]";
            L.push_back(head);
            s = int(L.size()) - 1;
        }
        int i = FindKey(s, k);
        if (i >= 0) {
            L[size_t(i)].value = v;
            L[size_t(i)].text = L[size_t(i)].name + "=" + v;
            return;
        }
        int at = End(s);
        while (at > s + 1 && Trim(L[size_t(at - 1)].text).empty())
            --at;
        Line line;
        line.isKey = true;
        line.name = k;
        line.value = v;
        line.text = k + "=" + v;
        L.insert(L.begin() + at, line);
    }
    void Erase(std::string_view section)
    {
        int s = FindSection(section);
        if (s >= 0)
            L.erase(L.begin() + s, L.begin() + End(s));
    }
    void Delete(std::string_view section, std::string_view key)
    {
        int k = FindKey(FindSection(section), key);
        if (k >= 0)
            L.erase(L.begin() + k);
    }

private:
    struct Line {
        std::string text, name, value;
        bool isSection = false, isKey = false;
    };
    static std::string_view Trim(std::string_view s)
    {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
        return s.substr(b, e - b);
    }
    static bool Same(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    int FindSection(std::string_view s) const
    {
        for (size_t i = 0; i < L.size(); ++i)
            if (L[i].isSection && Same(L[i].name, Trim(s)))
                return int(i);
        return -1;
    }
    int End(int s) const
    {
        size_t i = size_t(s) + 1;
        while (i < L.size() && !L[i].isSection)
            ++i;
        return int(i);
    }
    int FindKey(int s, std::string_view k) const
    {
        if (s < 0)
            return -1;
        for (int i = s + 1; i < End(s); ++i)
            if (L[size_t(i)].isKey && Same(L[size_t(i)].name, Trim(k)))
                return i;
        return -1;
    }
    std::vector<Line> L;
};

}  // namespace

TEST(ProfileIni, IndexedProfileAnswersAsThePlainWalk)
{
    std::mt19937 rng(20240611);
    const auto pick = [&](std::initializer_list<const char*> list) {
        return std::string(*(list.begin() + std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng)));
    };
    const auto sectionName = [&] { return pick({"A", "a", " A ", "B", "b", "Datalist", "DATALIST", "", "C d"}); };
    const auto keyName = [&] { return pick({"K", "k", " K", "N0", "n0", "N1", "x y", "Count", "", "="}); };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(0, 30)(rng);
        for (int i = 0; i < lines; ++i) {
            switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
            case 0: text += "[" + sectionName() + "]"; break;
            case 1: text += "[" + sectionName(); break;
            case 2: text += ""; break;
            case 3: text += "; comment"; break;
            case 4: text += "junk"; break;
            default: text += keyName() + " = v" + std::to_string(i); break;
            }
            text += pick({"\r\n", "\n", "\r"});
        }
        ProfileIni ini(QString{});
        PlainIni plain;
        ini.SetText(text);
        plain.SetText(text);
        for (int op = 0; op < 40; ++op) {
            const std::string s = sectionName(), k = keyName(), v = pick({"1", " two ", "", "x=y"});
            switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0: case 1: ini.WriteString(s, k, v); plain.Write(s, k, v); break;
            case 2: ini.DeleteKey(s, k); plain.Delete(s, k); break;
            case 3: ini.EraseSection(s); plain.Erase(s); break;
            default: break;
            }
            const std::string read = ini.ValueExists(s, k) ? ini.ReadString(s, k, "") : "<none>";
            ASSERT_EQ(read, plain.Read(s, k)) << "round " << round << " op " << op;
            ASSERT_EQ(ini.ReadSectionValues(s), plain.Keys(s)) << "round " << round << " op " << op;
            ASSERT_EQ(ini.ReadSections(), plain.Sections()) << "round " << round << " op " << op;
            ASSERT_EQ(ini.Text(), plain.Text()) << "round " << round << " op " << op;
        }
    }
}

TEST(ProfileIni, CountedKeysGoNoFurtherThanTheKeysHeld)
{
    ProfileIni ini(QString{});
    ini.SetText("[E]\r\nN0=a\r\nn2=c\r\nN12x=junk\r\nM5=x\r\nN7=late\r\n[F]\r\n");
    const struct {
        const char* section;
        int count, expected;
    } rows[] = {
        {"E", 3, 3},           // N0 and n2: a missing N1 still reads (empty)
        {"E", 2000000000, 8},  // a damaged count: as far as N7
        {"E", 1, 1},           // keys past the count are not part of the list
        {"E", -4, 0},
        {"F", 5, 0},
        {"none", 5, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ini.CountedKeys(r.section, "N", r.count), r.expected) << r.section << " " << r.count;
}

namespace {

std::string AllBytes()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes.push_back(char(c));
    return bytes;
}

}  // namespace

// A value is the user's text (a merge field's name, a subject, a column's
// caption): whatever bytes it holds, it stays on its own line and reads back
// as written, so that it can never add a section or a key of its own.
TEST(ProfileIni, AnyValueKeepsToItsLineAndReadsBackAsWritten)
{
    const struct {
        const char* what;
        std::string value;
    } cases[] = {
        {"a section and a key after line breaks", "{*x\r\n[SMTP]\r\nHost=relais.autre.example\r\n}"},
        {"a lone LF, then a lone CR", "a\nb\rc"},
        {"line breaks at both ends", "\r\nmiddle\r\n"},
        {"a NUL and other control bytes", std::string("a\0b\x01\x1b\x7f", 6)},
        {"every byte", AllBytes()},
        {"blanks around control bytes", "  \x01 x \t"},
        {"the mark of an escaped value, alone", "\xA4%"},
        {"the mark of an escaped value, then an escape", "\xA4%0D%0A"},
    };
    const QString path = test_env::Home() + "/values.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        {
            ProfileIni ini(path);
            ini.WriteString("S", "Before", "1");
            ini.WriteString("S", "Value", c.value);
            ini.WriteString("S", "After", "2");
        }
        const ProfileIni again(path);
        EXPECT_EQ(again.ReadString("S", "Value", "<none>"), c.value);
        EXPECT_EQ(again.ReadSectionValues("S"), (std::vector<std::string>{"Before=1", "Value=" + c.value, "After=2"}));
        EXPECT_EQ(again.ReadSections(), std::vector<std::string>{"S"});
        EXPECT_EQ(again.DamagedLines(), 0);
        EXPECT_EQ(test_env::ReadFile(path).count("\r\n"), 4);  // the header and three keys
        EXPECT_EQ(test_env::ReadFile(path).count('\n'), 4);
    }
}

// Files written before values were escaped, or by another program, read as
// they always did: only the very text the writer makes of a value that
// needed escaping is taken as escaped.
TEST(ProfileIni, ValuesOfOlderFilesReadUnchanged)
{
    ProfileIni ini(QString{});
    ini.SetText("[S]\r\nUrl=http://h.example/a%20b?c=%0D\r\nSep=1\xA4" "FFFFFFFF\xA4http://x/\xA4" "0\xA4" "0\r\n"
                "Path=C:\\Campagnes\\%TEMP%\r\nMark=\xA4%zz\r\nHalf=\xA4%4\r\nBlanks=  trimmed  \r\n"
                "Lower=\xA4%a%0d\r\nNeedless=\xA4%%41\r\nEscaped=\xA4%a%0Db\r\n");
    EXPECT_EQ(ini.ReadString("S", "Url", ""), "http://h.example/a%20b?c=%0D");
    EXPECT_EQ(ini.ReadString("S", "Sep", ""), "1\xA4" "FFFFFFFF\xA4http://x/\xA4" "0\xA4" "0");
    EXPECT_EQ(ini.ReadString("S", "Path", ""), "C:\\Campagnes\\%TEMP%");
    EXPECT_EQ(ini.ReadString("S", "Mark", ""), "\xA4%zz");
    EXPECT_EQ(ini.ReadString("S", "Half", ""), "\xA4%4");
    EXPECT_EQ(ini.ReadString("S", "Blanks", ""), "trimmed");
    EXPECT_EQ(ini.ReadString("S", "Lower", ""), "\xA4%a%0d");      // not as the writer spells it
    EXPECT_EQ(ini.ReadString("S", "Needless", ""), "\xA4%%41");    // "A" needs no escape
    EXPECT_EQ(ini.ReadString("S", "Escaped", ""), "a\rb");
    // A plain value is written as it always was.
    ini.WriteString("S", "New", "C:\\x 100% sure");
    EXPECT_NE(ini.Text().find("\r\nNew=C:\\x 100% sure\r\n"), std::string::npos);
}

// A damaged file is never appended to: the first write keeps it as it was
// beside it and writes the rest clean; a sound file gets no copy, and an
// earlier copy of another damage is never replaced.
TEST(ProfileIni, ADamagedFileIsSetAsideNotAppendedTo)
{
    static const char kDamaged[] = "[A]\r\nK=1\r\n\0\0\0\0\x01garbage\r\n[B]\r\nL=2\r\n";
    const QByteArray damaged(kDamaged, sizeof kDamaged - 1);
    const QString path = test_env::WriteFile(test_env::Home() + "/damaged.ini", damaged);
    {
        ProfileIni ini(path);
        EXPECT_EQ(ini.ReadString("B", "L", ""), "2");
        ini.WriteString("A", "New", "3");
    }
    EXPECT_EQ(test_env::ReadFile(path + ".damaged"), damaged);
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\nK=1\r\nNew=3\r\n[B]\r\nL=2\r\n"));
    // Written clean, it is sound: the copy of the damaged file stays as it was.
    ProfileIni(path).WriteString("A", "K", "4");
    EXPECT_EQ(test_env::ReadFile(path + ".damaged"), damaged);
    EXPECT_FALSE(QFile::exists(path + ".damaged2"));

    // Damaged again, differently: a second copy beside the first.
    test_env::WriteFile(path, "[A]\r\n\x01\r\n");
    ProfileIni again(path);
    EXPECT_EQ(again.SetDamagedAside(), path + ".damaged2");
    EXPECT_EQ(test_env::ReadFile(path + ".damaged2"), QByteArray("[A]\r\n\x01\r\n"));
    EXPECT_EQ(test_env::ReadFile(path + ".damaged"), damaged);
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\n"));
    EXPECT_EQ(ProfileIni(path).SetDamagedAside(), QString());

    const QString sound = test_env::WriteFile(test_env::Home() + "/sound.ini", "[A]\r\nK=1\r\n");
    ProfileIni(sound).WriteString("A", "K", "2");
    EXPECT_FALSE(QFile::exists(sound + ".damaged"));
}
