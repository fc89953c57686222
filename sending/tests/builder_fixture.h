#pragma once
// A campaign fixture for the builder tests, a builder with its clock, host
// and random sources fixed, and the read-back of a message by Python's email
// package.
#include "sending/msg_builder.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// 2026-03-05 13:07:09 UTC; the local clock reads the same at +0100.
QDateTime FixedUtc();
QDateTime FixedLocal();
void FixBuilder(TMsgBuilder& builder, std::uint32_t seed = 7);

// Columns Nom, Prénom, Mail (e-mail), Ville, Digest (address digest).
std::vector<TRecipientColumn> SampleColumns();
TMsgSourceData SampleCampaign();

struct TMimeExpect {
    std::vector<std::string> Types = {};
    std::optional<std::string> Text = {}, Html = {};           // decoded bytes
    std::map<std::string, std::string> Files = {}, Cids = {};  // name -> bytes
    std::map<std::string, std::string> Headers = {};           // decoded, UTF-8
};
// "OK", or the problems Python found.
std::string ReadBackWithPython(std::string_view message, const TMimeExpect& expect);
