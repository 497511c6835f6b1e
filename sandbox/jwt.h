// Signing tokens to order and checking the ones the login service issued.
#pragma once

#include <string>

#include <boost/json/value.hpp>

#include "openssl_handles.h"
#include "sandbox.h"

namespace kestrel::sandbox {

// Signs `request.claims` with the algorithm and key asked for; `rsaKey` stands
// in when an RS/PS request names no key of its own.
MintResult mintToken(const MintRequest& request, EVP_PKEY* rsaKey, const std::string& rsaKeyId);

struct CheckedToken {
  boost::json::value claims;
  std::string error;  // empty when the signature holds
};

// Accepts RS256/384/512 and PS256/384/512 (any salt length) signed by `key`;
// anything else is refused. Time claims are left to the caller.
CheckedToken checkSignature(const std::string& token, EVP_PKEY* key);

}  // namespace kestrel::sandbox
