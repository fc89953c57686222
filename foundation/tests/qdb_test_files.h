#pragma once
// The keyed-file database tests' files: bytes written under the test's home.
#include "qdb_test_bytes.h"
#include "test_env.h"

#include <QString>

namespace qdb_test {

inline QString Put(const QString& name, const std::string& bytes)
{
    return test_env::WriteFile(test_env::Home() + "/" + name, ToBytes(bytes));
}

}  // namespace qdb_test
