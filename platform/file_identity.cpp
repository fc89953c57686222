/*
 * Compares the device and inode numbers that fstat and stat report, to tell whether a descriptor
 * and a path lead to the same file.
 */
#include "platform/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace file_identity {

namespace {

TFileIdentity FromStat(const struct stat& st)
{
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), true};
}

}  // namespace

TFileIdentity OfOpenFile(int handle)
{
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0 || st.st_nlink == 0)
        return {};
    return FromStat(st);
}

TFileIdentity OfPath(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return FromStat(st);
}

bool StillAt(int handle, const QString& path)
{
    const TFileIdentity open = OfOpenFile(handle);
    // Known must be tested first, because two unknown identities compare equal.
    return open.Known && open == OfPath(path);
}

}  // namespace file_identity
