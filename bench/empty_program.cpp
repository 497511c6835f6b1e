// The floor for start-up: a program that does nothing, linked to the same
// shared libraries as kestrel (libcurl, libcrypto, the C++ library).
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <string>

int main(int argc, char**) {
  // Referenced only so that the linker keeps both libraries as needed.
  if (argc < 0)
    return static_cast<int>(curl_version_info(CURLVERSION_NOW)->age) +
           static_cast<int>(OpenSSL_version_num()) + static_cast<int>(std::string("x").size());
  return 0;
}
