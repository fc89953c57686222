#pragma once
// A small file system that fills up, for tests of writes on a full disk: a
// tmpfs mounted on a fresh folder of the test's home when the test runs as
// root (CI does); otherwise nothing is mounted and the test skips with the
// reason. The mount goes with the object, whichever way the test ends.
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class TFullDisk {
public:
    explicit TFullDisk(int kilobytes = 1024, const QString& name = QStringLiteral("fulldisk"))
    {
        if (geteuid() != 0) {
            FReason = "a full disk is a small tmpfs, which only root may mount";
            return;
        }
        FPath = test_env::NewFolder(name);
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        if (mount("tmpfs", QFile::encodeName(FPath).constData(), "tmpfs", 0, options.c_str()) != 0) {
            FReason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        FMounted = true;
    }
    ~TFullDisk()
    {
        if (FMounted)
            umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& SkipReason() const { return FReason; }
    // The mount point, without a trailing "/".
    const QString& Path() const { return FPath; }

    // A filler file takes every free byte; Free gives them back.
    void Fill()
    {
        QFile f(Filler());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {
        }
        while (f.write("f", 1) == 1) {
        }
    }
    void Free() { QFile::remove(Filler()); }

private:
    QString Filler() const { return FPath + QStringLiteral("/.filler"); }

    QString FPath;
    bool FMounted = false;
    std::string FReason;
};

// Skips the running test unless the disk is there.
#define SKIP_WITHOUT_FULL_DISK(disk)                                                                                   \
    if (!(disk).Mounted())                                                                                             \
    GTEST_SKIP() << (disk).SkipReason()
