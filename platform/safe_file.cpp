/*
 * Replaces files through QSaveFile so that a failed write leaves the old content standing, and
 * keeps damaged files under another name. WriteAll makes the folder, writes the bytes and ends in
 * Commit; KeepAside makes its copies through WriteAll. Failures come back as false or an empty
 * name.
 */
#include "platform/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace safe_file {

namespace {

bool Fail(QSaveFile& file, QString* error)
{
    // Copied first, because cancelWriting sets an error text of its own.
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

}  // namespace

bool Commit(QSaveFile& file, QString* error)
{
    if (!file.isOpen())
        return Fail(file, error);
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return Fail(file, error);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool WriteAll(const QString& path, std::string_view bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder ") + QDir::toNativeSeparators(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return Fail(file, error);
    return Commit(file, error);
}

QString KeepAside(const QString& path, bool move)
{
    // Drops a trailing slash, so the suffix joins the name: "a/b/" gives "a/b.damaged".
    const QString source = QDir::cleanPath(path);
    QByteArray bytes;
    if (!move) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        bytes = in.readAll();
    }
    for (int n = 1; n <= 100; ++n) {
        const QString aside = source + QStringLiteral(".damaged") + (n > 1 ? QString::number(n) : QString());
        const QFileInfo info(aside);
        // exists() follows links and is false for a dangling one, whose name is taken all the
        // same.
        if (info.exists() || info.isSymLink()) {
            QFile earlier(aside);
            if (!move && info.isFile() && info.size() == bytes.size() && earlier.open(QIODevice::ReadOnly) &&
                earlier.readAll() == bytes)
                return aside;
            continue;
        }
        if (move)
            return QFile::rename(source, aside) ? aside : QString();
        return WriteAll(aside, std::string_view(bytes.constData(), size_t(bytes.size()))) ? aside : QString();
    }
    // With all names up to ".damaged100" taken, it gives up rather than replace an earlier copy.
    return {};
}

}  // namespace safe_file
