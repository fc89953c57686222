#pragma once
// Stored passwords (SMTP, proxy): Blowfish in CBC mode with a zero
// initialisation vector and PKCS#7 padding, the key being the bytes of the
// key text, the cipher text written as standard base-64. An empty password is
// stored as empty text and reads back as empty text.
//
// The key text is a setting (SetPasswordKey); its default is the key every
// stored file of the program was written with, so change it only together
// with the stored passwords.
#include "platform/error.h"

#include <string>
#include <string_view>

class ECipherError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// The default key text: 21 characters in the form of an e-mail address.
std::string_view DefaultPasswordKey();
// An empty text restores the default. At most 56 bytes are used.
void SetPasswordKey(std::string_view key);
const std::string& PasswordKey();

std::string EncipherPassword(std::string_view plain);
// Raises ECipherError for a text that is not base-64, not a whole number of
// blocks, or whose padding is wrong (a wrong key, a damaged value).
std::string DecipherPassword(std::string_view stored);
