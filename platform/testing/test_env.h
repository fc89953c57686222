#pragma once
// Test environment shared by every test executable.
#include <QString>

namespace test_env {

// The private home folder of the running test (fresh for every test).
QString Home();
// A fresh empty folder inside the test's home.
QString NewFolder(const QString& name);
// Writes `bytes` to `path` (folders created); returns the path.
QString WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

}  // namespace test_env
