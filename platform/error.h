#pragma once
// The project's base exception. Components derive their own classes from it;
// callers turn them into a translated message box, status or journal line.
#include <stdexcept>
#include <string>

class EKestrapError : public std::runtime_error {
public:
    // The message is Windows-1252 text, like every program text.
    explicit EKestrapError(const std::string& message) : std::runtime_error(message) {}
};

// Raised when a list is written out of range.
class EListError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
