#include "profile_ini.h"

#include "cp1252.h"

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QDir>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y)
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

}  // namespace

ProfileIni::ProfileIni(QString fileName) : FFileName(std::move(fileName))
{
    QFile f(FFileName);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray data = f.readAll();
        SetText(std::string_view(data.constData(), static_cast<size_t>(data.size())));
    }
    FModified = false;
}

void ProfileIni::SetText(std::string_view bytes)
{
    FLines.clear();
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
        FLines.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
        if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    FModified = true;
}

std::string ProfileIni::Text() const
{
    std::string out;
    for (const Line& l : FLines) {
        out += l.text;
        out += "\r\n";
    }
    return out;
}

int ProfileIni::FindSection(std::string_view section) const
{
    std::string_view want = Trim(section);
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].isSection && EqualNoCase(FLines[i].name, want))
            return static_cast<int>(i);
    return -1;
}

int ProfileIni::SectionEnd(int sectionLine) const
{
    size_t i = static_cast<size_t>(sectionLine) + 1;
    while (i < FLines.size() && !FLines[i].isSection)
        ++i;
    return static_cast<int>(i);
}

int ProfileIni::FindKey(int sectionLine, std::string_view key) const
{
    if (sectionLine < 0)
        return -1;
    std::string_view want = Trim(key);
    int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (FLines[i].isKey && EqualNoCase(FLines[i].name, want))
            return i;
    return -1;
}

std::string ProfileIni::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    int k = FindKey(FindSection(section), key);
    return k < 0 ? std::string(def) : FLines[k].value;
}

int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    int k = FindKey(FindSection(section), key);
    if (k < 0)
        return def;
    std::string_view v = FLines[k].value;
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
        neg = v[i] == '-';
        ++i;
    }
    unsigned int value = 0;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        for (i += 2; i < v.size(); ++i) {
            char c = v[i];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned>(d);
        }
    } else {
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
            value = value * 10 + static_cast<unsigned>(v[i] - '0');
    }
    return static_cast<int>(neg ? 0u - value : value);
}

bool ProfileIni::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileIni::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string k(Trim(key));
    std::string v(Trim(value));
    int s = FindSection(section);
    if (s < 0) {
        Line head;
        head.isSection = true;
        head.name = std::string(Trim(section));
        head.text = "[" + head.name + "]";
        FLines.push_back(std::move(head));
        s = static_cast<int>(FLines.size()) - 1;
    }
    int i = FindKey(s, k);
    if (i >= 0) {
        FLines[i].value = v;
        FLines[i].text = FLines[i].name + "=" + v;
    } else {
        // After the section's last non-blank line, as Windows does.
        int end = SectionEnd(s);
        int at = end;
        while (at > s + 1 && Trim(FLines[at - 1].text).empty())
            --at;
        Line line;
        line.isKey = true;
        line.name = k;
        line.value = v;
        line.text = k + "=" + v;
        FLines.insert(FLines.begin() + at, std::move(line));
    }
    Changed();
}

void ProfileIni::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void ProfileIni::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool ProfileIni::SectionExists(std::string_view section) const
{
    return FindSection(section) >= 0;
}

bool ProfileIni::ValueExists(std::string_view section, std::string_view key) const
{
    return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> ProfileIni::ReadSections() const
{
    std::vector<std::string> out;
    for (const Line& l : FLines)
        if (l.isSection)
            out.push_back(l.name);
    return out;
}

std::vector<std::string> ProfileIni::KeyLines(std::string_view section, bool withValues) const
{
    std::vector<std::string> out;
    int s = FindSection(section);
    if (s < 0)
        return out;
    int end = SectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (FLines[i].isKey)
            out.push_back(withValues ? FLines[i].name + "=" + FLines[i].value : FLines[i].name);
    return out;
}

std::vector<std::string> ProfileIni::ReadSection(std::string_view section) const
{
    return KeyLines(section, false);
}

std::vector<std::string> ProfileIni::ReadSectionValues(std::string_view section) const
{
    return KeyLines(section, true);
}

void ProfileIni::EraseSection(std::string_view section)
{
    int s = FindSection(section);
    if (s < 0)
        return;
    FLines.erase(FLines.begin() + s, FLines.begin() + SectionEnd(s));
    Changed();
}

void ProfileIni::DeleteKey(std::string_view section, std::string_view key)
{
    int k = FindKey(FindSection(section), key);
    if (k < 0)
        return;
    FLines.erase(FLines.begin() + k);
    Changed();
}

void ProfileIni::Changed()
{
    FModified = true;
    if (FAutoSave && !FFileName.isEmpty())
        UpdateFile();
}

void ProfileIni::UpdateFile()
{
    if (FFileName.isEmpty())
        return;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    QSaveFile f(FFileName);
    std::string text = Text();
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !f.commit())
        throw EIniFileError("Unable to write to " + cp1252::FromQString(FFileName));
    FModified = false;
}
