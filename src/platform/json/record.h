// Binding JSON objects to C++ records. A record declares its fields once, in
// one table found by argument-dependent lookup beside the record:
//
//   struct Token {
//     std::string AccessToken;
//     std::int64_t ExpiresIn = 0;
//   };
//   constexpr auto jsonFields(json::Tag<Token>) {
//     return json::fields(json::field("access_token", &Token::AccessToken),
//                         json::field("expires_in", &Token::ExpiresIn, json::Omit::kWhenEmpty));
//   }
//
// Reading is lenient as to keys and strict as to types:
// - a key matches a field when it equals the field's name, else when it is
//   equal under Unicode simple case folding; when several keys match one
//   field, the exact one wins, else the last of them in the body;
// - keys matching no field are ignored, whatever well-formed JSON they hold
//   (numbers too large for a double included); absent keys and null leave
//   the field as it was (empty, zero, false for a new record);
// - a value of another JSON type, an integer field given a fraction, an
//   exponent or a number out of its range, a double or any-value field given
//   a number too large for a double (anywhere inside, for the latter), or a
//   date-time field given text that is not RFC 3339, fails the whole body;
// - a body nested deeper than 512 fails.
// Writing follows the table's order; fields marked Omit::kWhenEmpty are left
// out when empty, zero or false.
//
// Field types: std::string, bool, integers, double, DateTime, Value (any
// JSON), std::vector of any of these, and records.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json/date_time.h"
#include "platform/json/value.h"
#include "platform/result.h"

namespace kestrel::platform::json {

template <class R>
struct Tag {};

enum class Omit { kNever, kWhenEmpty };

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Omit omit;
};

// A member record whose keys stand at the same level as the outer record's.
template <class R, class S>
struct Embedded {
  S R::*member;
};

// The same for a base class.
template <class R, class B>
struct EmbeddedBase {};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, Omit omit = Omit::kNever) {
  return {name, member, omit};
}

template <class R, class S>
constexpr Embedded<R, S> embed(S R::*member) {
  return {member};
}

template <class R, class B>
constexpr EmbeddedBase<R, B> embedBase() {
  static_assert(std::is_base_of_v<B, R>);
  return {};
}

template <class... F>
constexpr std::tuple<F...> fields(F... f) {
  return {f...};
}

template <class R>
concept Record = requires {
  jsonFields(Tag<R>{});
};

namespace detail {

// `path` names the field being read, dotted from the top ("meta.created"),
// or is empty for the top-level value.
std::string join(std::string_view path, std::string_view name);
platform::Error cannotDecode(const Value& value, std::string_view path, std::string_view type);
// The key of `object` that fills the field `name`, or null.
const Value* findKey(const Value& object, std::string_view name);

}  // namespace detail

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static std::string name() { return "string"; }
  static platform::Status decode(const Value& v, std::string& out, std::string_view path);
  static Value encode(const std::string& v) { return v; }
  static bool isEmpty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static std::string name() { return "bool"; }
  static platform::Status decode(const Value& v, bool& out, std::string_view path);
  static Value encode(bool v) { return v; }
  static bool isEmpty(bool v) { return !v; }
};

template <>
struct Codec<double> {
  static std::string name() { return "double"; }
  static platform::Status decode(const Value& v, double& out, std::string_view path);
  static Value encode(double v) { return v; }
  static bool isEmpty(double v) { return v == 0; }
};

template <>
struct Codec<DateTime> {
  static std::string name() { return "date-time"; }
  static platform::Status decode(const Value& v, DateTime& out, std::string_view path);
  static Value encode(const DateTime& v) { return formatDateTime(v); }
  static bool isEmpty(const DateTime&) { return false; }
};

template <>
struct Codec<Value> {
  static std::string name() { return "any"; }
  static platform::Status decode(const Value& v, Value& out, std::string_view path);
  static Value encode(const Value& v) { return v; }
  static bool isEmpty(const Value& v) { return v.is_null(); }
};

template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)struct Codec<T> {
  static std::string name() {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
  static platform::Status decode(const Value& v, T& out, std::string_view path) {
    if (v.is_null()) return {};
    if (!v.is_number()) return detail::cannotDecode(v, path, name());
    // Fractions and exponents arrive as floating-point numbers, as do
    // integers too large for 64 bits.
    if (v.is_number_float()) return detail::cannotDecode(v, path, name());
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return detail::cannotDecode(v, path, name());
      }
      out = static_cast<T>(u);
      return {};
    }
    const auto i = v.get<std::int64_t>();
    if (std::cmp_less(i, std::numeric_limits<T>::min()) ||
        std::cmp_greater(i, std::numeric_limits<T>::max())) {
      return detail::cannotDecode(v, path, name());
    }
    out = static_cast<T>(i);
    return {};
  }
  static Value encode(T v) { return v; }
  static bool isEmpty(T v) { return v == 0; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string name() { return "list of " + Codec<T>::name(); }
  static platform::Status decode(const Value& v, std::vector<T>& out, std::string_view path) {
    if (v.is_null()) return {};
    if (!v.is_array()) return detail::cannotDecode(v, path, name());
    std::vector<T> items(v.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto failed = Codec<T>::decode(v[i], items[i], path)) return failed;
    }
    out = std::move(items);
    return {};
  }
  static Value encode(const std::vector<T>& v) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(Codec<T>::encode(item));
    return out;
  }
  static bool isEmpty(const std::vector<T>& v) { return v.empty(); }
};

template <Record R>
struct Codec<R> {
  static std::string name() { return "object"; }

  static platform::Status decode(const Value& v, R& out, std::string_view path) {
    if (v.is_null()) return {};
    if (!v.is_object()) return detail::cannotDecode(v, path, name());
    return decodeFields(v, out, path);
  }

  static platform::Status decodeFields(const Value& object, R& out, std::string_view path) {
    platform::Status failed;
    std::apply(
        [&](const auto&... f) { ((failed = failed ? failed : one(object, out, path, f)), ...); },
        jsonFields(Tag<R>{}));
    return failed;
  }

  static Value encode(const R& v) {
    Value out = Value::object();
    encodeFields(v, out);
    return out;
  }

  static void encodeFields(const R& v, Value& out) {
    std::apply([&](const auto&... f) { (put(v, out, f), ...); }, jsonFields(Tag<R>{}));
  }

  static bool isEmpty(const R&) { return false; }

 private:
  template <class M>
  static platform::Status one(const Value& object, R& out, std::string_view path,
                              const Field<R, M>& f) {
    const Value* v = detail::findKey(object, f.name);
    if (v == nullptr) return {};
    return Codec<M>::decode(*v, out.*f.member, detail::join(path, f.name));
  }
  template <class S>
  static platform::Status one(const Value& object, R& out, std::string_view path,
                              const Embedded<R, S>& e) {
    return Codec<S>::decodeFields(object, out.*e.member, path);
  }
  template <class B>
  static platform::Status one(const Value& object, R& out, std::string_view path,
                              const EmbeddedBase<R, B>&) {
    return Codec<B>::decodeFields(object, static_cast<B&>(out), path);
  }

  template <class M>
  static void put(const R& v, Value& out, const Field<R, M>& f) {
    const M& member = v.*f.member;
    if (f.omit == Omit::kWhenEmpty && Codec<M>::isEmpty(member)) return;
    out[std::string(f.name)] = Codec<M>::encode(member);
  }
  template <class S>
  static void put(const R& v, Value& out, const Embedded<R, S>& e) {
    Codec<S>::encodeFields(v.*e.member, out);
  }
  template <class B>
  static void put(const R& v, Value& out, const EmbeddedBase<R, B>&) {
    Codec<B>::encodeFields(static_cast<const B&>(v), out);
  }
};

// Reads an already parsed value into `out` by the rules above.
template <class T>
platform::Status decodeValue(const Value& value, T& out) {
  return Codec<T>::decode(value, out, {});
}

// Parses `body` and reads it into a new T. A body of null gives T as made.
template <class T>
platform::Result<T> decode(std::string_view body) {
  auto parsed = detail::parseForRecords(body);
  if (!parsed) return parsed.error();
  T out{};
  if (auto failed = Codec<T>::decode(*parsed, out, {})) return *failed;
  return out;
}

template <class T>
Value toValue(const T& value) {
  return Codec<T>::encode(value);
}

// The compact form of `value` (see write()).
template <class T>
std::string encode(const T& value) {
  return write(toValue(value));
}

}  // namespace kestrel::platform::json
