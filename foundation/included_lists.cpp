#include "foundation/included_lists.h"

#include "platform/cp1252.h"
#include "platform/profile_ini.h"

#include <QByteArray>
#include <QString>

std::string IncludedListEntry(std::string_view path)
{
    const QString name = cp1252::PathToQString(path);
    // Only what the program itself wrote "&#N;" goes over: a path that
    // would not come back byte for byte is kept as it is.
    if (cp1252::CanEncode(name) || cp1252::PathFromQString(name) != path)
        return std::string(path);
    return name.toUtf8().toStdString();
}

std::string IncludedListPath(std::string_view entry)
{
    bool wide = false;
    for (const char c : entry)
        if (static_cast<unsigned char>(c) >= 0x80) {
            wide = true;
            break;
        }
    if (!wide)
        return std::string(entry);
    // UTF-8 is what the writer makes of a path with a character that
    // Windows-1252 lacks. A Windows-1252 entry reads as such only when its
    // accented letters pair up as UTF-8 spells such a character ("Ðš" for
    // "К"), which names do not; one that spells only letters Windows-1252
    // holds ("Ã©") stays as it is.
    const QByteArray bytes(entry.data(), qsizetype(entry.size()));
    const QString name = QString::fromUtf8(bytes);
    if (name.toUtf8() != bytes || cp1252::CanEncode(name))
        return std::string(entry);
    return cp1252::PathFromQString(name);
}

std::vector<std::string> ReadIncludedList(const ProfileIni& ini, const TIncludedListName& name, bool& damaged)
{
    std::vector<std::string> list;
    const int count = ini.ReadInteger("General", name.CountKey, 0);
    const int present = ini.CountedKeys(name.Section, "N", count);
    if (count < 0 || count > present)
        damaged = true;
    list.reserve(size_t(present));
    for (int i = 0; i < present; ++i) {
        const std::string entry = ini.ReadString(name.Section, "N" + std::to_string(i), "");
        list.push_back(name.Paths ? IncludedListPath(entry) : entry);
    }
    return list;
}

void WriteIncludedList(ProfileIni& ini, const TIncludedListName& name, const std::vector<std::string>& list)
{
    ini.WriteInteger("General", name.CountKey, int(list.size()));
    ini.EraseSection(name.Section);
    for (size_t i = 0; i < list.size(); ++i)
        ini.WriteString(name.Section, "N" + std::to_string(i), name.Paths ? IncludedListEntry(list[i]) : list[i]);
}
