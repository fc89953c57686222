#include "zuzidudo/library_path.h"

#include <dlfcn.h>

#include <filesystem>

namespace {
std::string FindOwnFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindOwnFile), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}
}  // namespace

const std::string& LibraryFileName() {
  static const std::string name = FindOwnFile();
  return name;
}

std::string LibraryFolder() {
  const std::string& name = LibraryFileName();
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}
