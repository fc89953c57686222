#include "platform/safe_file.h"

#include <QDir>
#include <QFileInfo>

namespace safe_file {

namespace {

bool Fail(QSaveFile& file, QString* error)
{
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

}  // namespace safe_file
