#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace test_env {
namespace {

std::unique_ptr<QTemporaryDir>& Current()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// The machine's temporary folder, read before the first test points TMPDIR
// into its own home: once that home is gone, Qt finds no temporary folder
// and a new home would be made at the root of the disk.
QString& BaseTemp()
{
    static QString base;
    return base;
}

void SetEnv(const char* name, const QString& value)
{
    setenv(name, QFile::encodeName(value).constData(), 1);
}

// Every test starts in a new HOME with its own XDG folders, so settings,
// registry hives and user data never leak from one test to the next.
class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        Current() = std::make_unique<QTemporaryDir>(BaseTemp() + QStringLiteral("/kestrap-test-XXXXXX"));
        QString home = Current()->path();
        for (const char* sub : {"config", "data", "cache", "runtime", "tmp"})
            QDir(home).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetEnv("HOME", home);
        SetEnv("XDG_CONFIG_HOME", home + "/config");
        SetEnv("XDG_DATA_HOME", home + "/data");
        SetEnv("XDG_CACHE_HOME", home + "/cache");
        SetEnv("XDG_RUNTIME_DIR", home + "/runtime");
        SetEnv("TMPDIR", home + "/tmp");
        SetEnv("WINREG_HKCU", home + "/config/winreg/HKCU.ini");
        SetEnv("WINREG_HKLM", home + "/config/winreg/HKLM.ini");
        SetEnv("WINREG_HKCR", home + "/config/winreg/HKCR.ini");
        // Qt reads the user's settings folder once per process: Qt's own
        // settings (a file dialog's state) must follow the new home too.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/config");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/config");
    }
    void OnTestEnd(const testing::TestInfo&) override { Current().reset(); }
};

}  // namespace

void InstallListener()
{
    BaseTemp() = QDir::tempPath();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
}

QString Home()
{
    return Current() ? Current()->path() : QDir::tempPath();
}

QString NewFolder(const QString& name)
{
    QString path = Home() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace test_env
