#pragma once
// The keyed-file database tests' bytes as a Qt byte array.
#include <QByteArray>
#include <string>

namespace qdb_test {

inline QByteArray ToBytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace qdb_test
