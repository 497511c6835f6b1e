// Secrets as a run may hold, send or leak them: the bytes themselves and
// their form-escaped, JSON and base64 forms, and a search for any of them in
// a text.
#pragma once

#include <strings.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "sandbox.h"

namespace kestrel::e2e {

// The text of `key` in a JSON object of the sandbox's state; "" when absent
// or not a text.
inline std::string textIn(const boost::json::value& object, std::string_view key) {
  const auto* o = object.if_object();
  const auto* v = o ? o->if_contains(key) : nullptr;
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The client secret of every zone in the sandbox's state, named by zone.
inline std::vector<std::pair<std::string, std::string>> zoneSecretsIn(
    const boost::json::value& state) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto* o = state.if_object();
  const auto* zones = o ? o->if_contains("zones") : nullptr;
  if (zones == nullptr || !zones->is_array()) return out;
  for (const auto& zone : zones->get_array()) {
    out.emplace_back("zone " + textIn(zone, "zoneId") + "'s client secret",
                     textIn(zone, "clientSecret"));
  }
  return out;
}

inline std::string formEscape(const std::string& s, bool spaceAsPlus, bool lowerHex = false) {
  const char* hex = lowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

inline std::string base64(const std::string& s, bool urlSafe, bool padded) {
  const std::string alphabet =
      std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") +
      (urlSafe ? "-_" : "+/");
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(s[i]) << 16 |
                       static_cast<unsigned char>(s[i + 1]) << 8 |
                       static_cast<unsigned char>(s[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
  }
  const std::size_t rest = s.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (padded) out += rest == 2 ? "=" : "==";
  }
  return out;
}

// JSON string content, also with "<", ">" and "&" as the tool writes them.
inline std::vector<std::string> jsonForms(const std::string& s) {
  const std::string plain = boost::json::serialize(boost::json::string_view(s));
  std::string htmlSafe;
  for (char c : plain.substr(1, plain.size() - 2)) {
    if (c == '<') {
      htmlSafe += "\\u003c";
    } else if (c == '>') {
      htmlSafe += "\\u003e";
    } else if (c == '&') {
      htmlSafe += "\\u0026";
    } else {
      htmlSafe += c;
    }
  }
  return {plain.substr(1, plain.size() - 2), htmlSafe};
}

// A secret as the tool may hold or send it: the bytes themselves and their
// escaped and encoded forms.
inline std::set<std::string> formsOf(const std::string& secret) {
  std::set<std::string> forms{secret, formEscape(secret, true), formEscape(secret, false),
                              formEscape(secret, true, true), formEscape(secret, false, true)};
  for (const std::string& j : jsonForms(secret)) forms.insert(j);
  for (bool urlSafe : {false, true}) {
    for (bool padded : {false, true}) forms.insert(base64(secret, urlSafe, padded));
  }
  return forms;
}

struct Secret {
  std::string name;
  std::string value;
};

// Where `form` stands in `text`; a secret under eight bytes (an MFA code)
// only as a whole token, between bytes that are not ASCII letters or digits,
// as the tool hides it: within an id or a time it is not that secret.
inline std::size_t findForm(const std::string& text, const std::string& form, bool wholeToken) {
  const auto bound = [&](std::size_t at) {
    return at >= text.size() || !std::isalnum(static_cast<unsigned char>(text[at]));
  };
  for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
    if (!wholeToken || ((at == 0 || bound(at - 1)) && bound(at + form.size()))) return at;
  }
  return std::string::npos;
}

// Where a secret shows in `text`, in any of its forms of six bytes or more;
// "" when nowhere.
inline std::string found(const std::vector<Secret>& secrets, const std::string& text) {
  for (const Secret& s : secrets) {
    for (const std::string& form : formsOf(s.value)) {
      if (form.size() < 6) continue;
      const std::size_t at = findForm(text, form, s.value.size() < 8);
      if (at != std::string::npos) {
        return s.name + " as \"" + form + "\" at " + std::to_string(at) + " in:\n" + text;
      }
    }
  }
  return "";
}

// The bearer token a request carried; "" when none.
inline std::string bearerOf(const sandbox::LoggedRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.size() == 13 && strncasecmp(name.c_str(), "authorization", 13) == 0 &&
        value.rfind("Bearer ", 0) == 0) {
      return value.substr(7);
    }
  }
  return "";
}

}  // namespace kestrel::e2e
