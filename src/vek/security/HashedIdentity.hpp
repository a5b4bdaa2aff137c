#pragma once

#include <string>

// The identity texts that agents and consent grants compare: a name never leaves the process,
// only its keyed digest does.
namespace orv::vek::security {

// Base64 of the HMAC-SHA-256, under the integrity key setting, of the text with its ASCII
// letters lowered (44 characters).
std::string hashed_identity(const std::string& text);

// The hashed name of the effective user (the password database's name).
std::string hashed_user_name();
// The hashed name of the user with this uid; empty when the uid has no entry.
std::string hashed_user_name_of(unsigned int uid);
// The hashed host name; a failing host-name call raises std::system_error.
std::string hashed_host_name();

}  // namespace orv::vek::security
