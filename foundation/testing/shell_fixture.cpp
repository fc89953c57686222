#include "foundation/testing/shell_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TShellFixture::TShellFixture()
{
    RegisterShellServices(this);
}

TShellFixture::~TShellFixture()
{
    RegisterShellServices(nullptr);
}

void TShellFixture::SetCampaignKey(const std::string& name)
{
    Key.clear();
    for (char c : name)
        if (c != ';' && c != '=')
            Key += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

void TShellFixture::ResetTrackingState(bool keepColumns)
{
    Calls.push_back(keepColumns ? "ResetTrackingState keep" : "ResetTrackingState");
    Tracking.clear();
}

bool TShellFixture::CreateCampaign(const QString& folder)
{
    Calls.push_back("CreateCampaign " + folder.toStdString());
    if (!StoreSucceeds)
        return false;
    for (const char* sub : {"Html/Included", "Html/Cache", "Attached", "Text", "Recipients"})
        QDir().mkpath(QDir(folder).filePath(QString::fromLatin1(sub)));
    Folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return true;
}

bool TShellFixture::OpenCampaign(const QString& folder)
{
    Calls.push_back("OpenCampaign " + folder.toStdString());
    if (!StoreSucceeds)
        return false;
    Folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return true;
}

bool TShellFixture::SaveCampaign()
{
    Calls.push_back("SaveCampaign");
    if (StoreSucceeds)
        Modified = false;
    return StoreSucceeds;
}

bool TShellFixture::DeleteCampaignFolder(const QString& folder)
{
    Calls.push_back("DeleteCampaignFolder " + folder.toStdString());
    const QFileInfo info(folder);
    if (info.isRoot() || QDir(folder).isRoot())
        return false;
    return QDir(folder).removeRecursively();
}

void TShellFixture::SetStateFlag(int bit, bool on)
{
    if (bit < 0 || bit >= 32)
        return;
    if (on)
        StateBits |= 1u << bit;
    else
        StateBits &= ~(1u << bit);
}

bool TShellFixture::ExecOpenDialog(int kind, const QString&, bool, QStringList& chosen)
{
    Calls.push_back("ExecOpenDialog " + std::to_string(kind));
    if (OpenAnswers.empty())
        return false;
    chosen = OpenAnswers.front();
    OpenAnswers.pop_front();
    return !chosen.isEmpty();
}

QString TShellFixture::ExecSaveDialog(int kind, const QString&)
{
    Calls.push_back("ExecSaveDialog " + std::to_string(kind));
    if (SaveAnswers.empty())
        return {};
    QString answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
}

bool TShellFixture::SaveStreamToFile(const QByteArray& bytes, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

bool TShellFixture::SaveStringsToFile(const std::vector<std::string>& lines, const QString& path)
{
    QByteArray bytes;
    for (const std::string& line : lines) {
        bytes.append(line.data(), qsizetype(line.size()));
        bytes.append("\r\n");
    }
    return SaveStreamToFile(bytes, path);
}

bool TShellFixture::CopyFileWithRetry(const QString& source, const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return QFile::copy(source, target);
}

void TShellFixture::HandleHeaderToolTip(int action, const QString& text)
{
    ToolTip = action == 0 ? text : QString();
}

bool TShellFixture::RenameFiles(const QString& source, const QString& target)
{
    Calls.push_back("RenameFiles");
    return QDir().rename(source, target);
}
