#pragma once
// The registry, stood in by one ini file per hive: a section per key path
// ("Software\Maker\Product"), one line per value "name=t:data" with t the type
// (s string, d integer, b binary in hexadecimal). Key paths and value names
// are found without regard to case. The hive files are:
//   HKCU  $WINREG_HKCU, else <user config folder>/winreg/HKCU.ini
//   HKLM  $WINREG_HKLM, else /etc/xdg/winreg/HKLM.ini (read-only for users)
//   HKCR  $WINREG_HKCR, else <user config folder>/winreg/HKCR.ini
// The file is read on every open, so several stores see one another's writes.
#include "error.h"

#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ProfileIni;

class ERegistryException : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };
enum class RegDataType { None, String, Integer, Binary };

class RegistryStore {
public:
    explicit RegistryStore(RegRoot root = RegRoot::CurrentUser);
    ~RegistryStore();

    static QString HiveFile(RegRoot root);

    RegRoot RootKey() const { return FRoot; }
    void SetRootKey(RegRoot root);

    // Key paths may start with "\"; "/" is not a separator. OpenKey without
    // canCreate fails on a missing key; with it, a missing key is created,
    // which fails (false) on a hive that cannot be written.
    bool OpenKey(std::string_view path, bool canCreate);
    bool OpenKeyReadOnly(std::string_view path);
    void CloseKey();
    const std::string& CurrentPath() const { return FPath; }

    bool KeyExists(std::string_view path) const;
    bool ValueExists(std::string_view name) const;
    RegDataType GetDataType(std::string_view name) const;
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;

    // A missing string value reads as empty text; other missing values and
    // every type mismatch raise ERegistryException, as the registry class does.
    std::string ReadString(std::string_view name) const;
    int ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const;
    std::string ReadBinaryData(std::string_view name) const;

    // Writes raise ERegistryException when no key is open for writing or the
    // hive cannot be written.
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, int value);
    void WriteBool(std::string_view name, bool value);
    void WriteBinaryData(std::string_view name, std::string_view bytes);
    bool DeleteValue(std::string_view name);
    // Deletes the key and every key below it.
    bool DeleteKey(std::string_view path);

private:
    std::string Resolve(std::string_view path) const;
    bool Raw(std::string_view name, char& type, std::string& data) const;
    void WriteRaw(std::string_view name, char type, const std::string& data);

    RegRoot FRoot;
    std::string FPath;      // open key, "" when none
    bool FOpen = false;
    bool FReadOnly = false;
};

// The usual one-line reads: empty text / false on any failure.
std::string RegReadString(RegRoot root, std::string_view path, std::string_view name);
bool RegHasValue(RegRoot root, std::string_view path, std::string_view name);
