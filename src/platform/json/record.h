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
// Field types: std::string, bool, integers, double, DateTime, DateTimeText, Value (any
// JSON), std::vector of any of these, and records.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/date_time.h"
#include "platform/json/pull_reader.h"
#include "platform/json/value.h"
#include "platform/result.h"
#include "platform/text/ascii.h"
#include "platform/text/unicode.h"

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

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, Omit omit = Omit::kNever) {
  return {name, member, omit};
}

template <class R, class S>
constexpr Embedded<R, S> embed(S R::*member) {
  return {member};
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

// The dotted path of the field being read ("meta.created"), as a chain of
// names on the stack: the text is made only for a message. Null for the
// top-level value.
struct Path {
  const Path* parent;
  std::string_view name;
};

// "json: cannot decode <what the cursor is on> into <path> of type <type>".
platform::Error cannotDecode(PullReader& r, const Path* path, std::string_view type);
// The same for a date-time field given a string that is not one.
platform::Error notDateTime(std::string_view text, const Path* path);

// The number's value: an unsigned integer when not negative, a signed one
// when negative, else a double; nullopt for a number too large for a double.
std::optional<Value> numberValue(const PullReader::Number& n);

// Keys are short: compared in line rather than by a call to memcmp, once
// for every key of every record of a page, eight bytes at a time (the last
// word overlapping the one before when the length is no multiple of eight).
inline bool sameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (word(a.data() + i) != word(b.data() + i)) return false;
  }
  return word(a.data() + n - 8) == word(b.data() + n - 8);
}

// `out` holding `text` (which is not part of it), in the storage it has when
// that is large enough: a listing's strings are written over page after page.
inline void assignText(std::string& out, std::string_view text) {
  out.clear();
  out.append(text.data(), text.size());
}

inline bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Field names are ASCII; a key of ASCII only can then match under folding
// only with the same length, letter by letter.
inline bool foldMatch(std::string_view key, bool keyIsAscii, std::string_view name) {
  if (!keyIsAscii) return text::equalFold(key, name);
  return text::asciiEqualsIgnoringCase(key, name);
}

// A record's fields with embedded records spread out: each leaf knows how to
// reach its member from the outer record.
template <class Outer, class Get, class M>
struct Leaf {
  using Member = M;
  std::string_view name;
  Get get;  // Outer& -> M&, const Outer& -> const M&
};

template <class R, class Outer>
constexpr auto leavesOf(auto reach);

template <class R, class Outer, class M, class Reach>
constexpr auto leafTuple(const Field<R, M>& f, Reach reach) {
  auto get = [ reach, member = f.member ](auto& o) -> auto& { return reach(o).*member; };
  return std::make_tuple(Leaf<Outer, decltype(get), M>{f.name, get});
}

template <class R, class Outer, class S, class Reach>
constexpr auto leafTuple(const Embedded<R, S>& e, Reach reach) {
  auto next = [ reach, member = e.member ](auto& o) -> auto& { return reach(o).*member; };
  return leavesOf<S, Outer>(next);
}

template <class R, class Outer>
constexpr auto leavesOf(auto reach) {
  return std::apply(
      [&](const auto&... f) { return std::tuple_cat(leafTuple<R, Outer>(f, reach)...); },
      jsonFields(Tag<R>{}));
}

template <class R>
constexpr auto leaves() {
  return leavesOf<R, R>([](auto& r) -> auto& { return r; });
}

// A T as made, to reset to: a record's members may start other than empty.
template <class T>
const T& made() {
  static const T value{};
  return value;
}

template <class T>
void resetTo(T& out, const T& made);

}  // namespace detail

// Each codec reads the value at the reader's cursor into `out` and moves
// past it. What `out` held before is overwritten, its storage reused: a
// record's fields and a list's elements end as the value makes them from a
// record or list as made (records reset the fields whose key is absent or
// null, lists reset their null elements). On a failure the cursor is left
// where it is and `out` holds part of the value, since the whole body fails.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static std::string name() { return "string"; }
  static platform::Status decode(PullReader& r, std::string& out, const detail::Path* path);
  static Value encode(const std::string& v) { return boost::json::string(v); }
  static bool isEmpty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static std::string name() { return "bool"; }
  static platform::Status decode(PullReader& r, bool& out, const detail::Path* path);
  static Value encode(bool v) { return v; }
  static bool isEmpty(bool v) { return !v; }
};

template <>
struct Codec<double> {
  static std::string name() { return "double"; }
  static platform::Status decode(PullReader& r, double& out, const detail::Path* path);
  static Value encode(double v) { return v; }
  static bool isEmpty(double v) { return v == 0; }
};

template <>
struct Codec<DateTime> {
  static std::string name() { return "date-time"; }
  static platform::Status decode(PullReader& r, DateTime& out, const detail::Path* path);
  static Value encode(const DateTime& v) { return boost::json::string(formatDateTime(v)); }
  static bool isEmpty(const DateTime&) { return false; }
};

template <>
struct Codec<DateTimeText> {
  static std::string name() { return "date-time"; }
  static platform::Status decode(PullReader& r, DateTimeText& out, const detail::Path* path);
  static Value encode(const DateTimeText& v) {
    return v.text.empty() ? Value() : Value(boost::json::string(v.text));
  }
  static bool isEmpty(const DateTimeText& v) { return v.text.empty(); }
};

template <>
struct Codec<Value> {
  static std::string name() { return "any"; }
  static platform::Status decode(PullReader& r, Value& out, const detail::Path* path);
  static Value encode(const Value& v) { return v; }
  static bool isEmpty(const Value& v) { return v.is_null(); }
};

template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)struct Codec<T> {
  static std::string name() {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
  static platform::Status decode(PullReader& r, T& out, const detail::Path* path) {
    using Kind = PullReader::Kind;
    const Kind kind = r.peek();
    if (kind == Kind::kNull) {
      r.literal();
      return {};
    }
    // Fractions, exponents and integers beyond 64 bits are not integers here.
    if (kind != Kind::kInt && kind != Kind::kUint) return detail::cannotDecode(r, path, name());
    const std::size_t at = r.mark();
    const auto n = r.number();
    const bool fits = kind == Kind::kInt ? std::in_range<T>(n.i) : std::in_range<T>(n.u);
    if (!fits) {
      r.rewind(at);
      return detail::cannotDecode(r, path, name());
    }
    out = kind == Kind::kInt ? static_cast<T>(n.i) : static_cast<T>(n.u);
    return {};
  }
  static Value encode(T v) { return v; }
  static bool isEmpty(T v) { return v == 0; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string name() { return "list of " + Codec<T>::name(); }
  static platform::Status decode(PullReader& r, std::vector<T>& out, const detail::Path* path) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kNull) {
      r.literal();
      return {};
    }
    if (kind != PullReader::Kind::kArray) return detail::cannotDecode(r, path, name());
    // The elements already there are read into again, so that a listing's
    // pages of the same shape reuse the strings of the page before.
    const std::size_t count = r.elements();
    if (out.size() > count) out.erase(out.begin() + static_cast<std::ptrdiff_t>(count), out.end());
    out.reserve(count);
    const std::size_t reused = out.size();
    r.enter();
    for (std::size_t i = 0; r.nextElement(); ++i) {
      if (i >= reused) out.emplace_back();
      if (r.peek() == PullReader::Kind::kNull) {
        r.literal();
        if (i < reused) detail::resetTo(out[i], detail::made<T>());
        continue;
      }
      if (platform::Status item = Codec<T>::decode(r, out[i], path); !item.ok()) return item;
    }
    return {};
  }
  static Value encode(const std::vector<T>& v) {
    boost::json::array out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(Codec<T>::encode(item));
    return out;
  }
  static bool isEmpty(const std::vector<T>& v) { return v.empty(); }
};

template <Record R>
struct Codec<R> {
  static std::string name() { return "object"; }

  static platform::Status decode(PullReader& r, R& out, const detail::Path* path) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kNull) {
      r.literal();
      return {};
    }
    if (kind != PullReader::Kind::kObject) return detail::cannotDecode(r, path, name());
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(kTable)>>;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // First the winning key of every field (the exact one, else the last
    // folded one), then the fields in the table's order, so that the first
    // failing field is the one named whatever the keys' order.
    std::size_t winner[n];
    bool exact[n] = {};
    std::fill_n(winner, n, kNone);
    // Servers write their keys exactly and in the same order in every
    // object, so the search for an exact match starts after the last one.
    std::size_t hint = 0;
    r.enter();
    std::string_view key;
    while (r.nextKey(key)) {
      const std::size_t value = r.mark();
      std::size_t found = kNone;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = hint + k < n ? hint + k : hint + k - n;
        if (detail::sameBytes(kLeaves.names[i], key)) {
          found = i;
          break;
        }
      }
      if (found != kNone) {
        hint = found + 1 < n ? found + 1 : 0;
        // The key equals this name exactly, and under folding the names
        // that differ from it only in letter case.
        for (std::size_t i = found;;) {
          if (i == found || detail::sameBytes(kLeaves.names[i], key)) {
            winner[i] = value;
            exact[i] = true;
          } else if (!exact[i]) {
            winner[i] = value;
          }
          i = kLeaves.sameFolded[i];
          if (i == found) break;
        }
      } else {
        const bool keyIsAscii = detail::isAscii(key);
        for (std::size_t i = 0; i < n; ++i) {
          if (!exact[i] && key.size() >= kLeaves.names[i].size() &&
              detail::foldMatch(key, keyIsAscii, kLeaves.names[i])) {
            winner[i] = value;
          }
        }
      }
      r.skip();
    }
    const std::size_t after = r.mark();

    // The first field that fails stops the filling.
    platform::Status filled;
    const auto fillOne = [&](const auto& leaf, std::size_t at) {
      platform::Status one = fill(r, out, path, leaf, at);
      if (one.ok()) return true;
      filled = std::move(one);
      return false;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (fillOne(std::get<I>(kTable), winner[I]) && ...);
    }
    (std::make_index_sequence<n>{});
    if (!filled.ok()) return filled;
    r.rewind(after);
    return {};
  }

  static Value encode(const R& v) {
    boost::json::object out;
    encodeFields(v, out);
    return out;
  }

  static void encodeFields(const R& v, boost::json::object& out) {
    std::apply([&](const auto&... f) { (put(v, out, f), ...); }, jsonFields(Tag<R>{}));
  }

  static bool isEmpty(const R&) { return false; }

  // Every field of `out` as in `made`, keeping the storage `out` holds.
  static void resetFields(R& out, const R& made) {
    std::apply([&](const auto&... leaf) { (detail::resetTo(leaf.get(out), leaf.get(made)), ...); },
               kTable);
  }

 private:
  static constexpr auto kTable = detail::leaves<R>();

  // The leaves' names, and for each the next leaf (cyclically) whose name is
  // equal under ASCII case folding: itself when no other is. Field names
  // are ASCII.
  template <std::size_t N>
  struct Names {
    std::array<std::string_view, N> names;
    std::array<std::size_t, N> sameFolded;
  };
  static constexpr auto makeNames() {
    constexpr auto table = detail::leaves<R>();
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(table)>>;
    Names<n> out{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((out.names[I] = std::get<I>(table).name), ...);
    }
    (std::make_index_sequence<n>{});
    for (std::size_t i = 0; i < n; ++i) {
      out.sameFolded[i] = i;
      for (std::size_t k = 1; k < n; ++k) {
        const std::size_t j = (i + k) % n;
        if (text::asciiEqualsIgnoringCase(out.names[i], out.names[j])) {
          out.sameFolded[i] = j;
          break;
        }
      }
    }
    return out;
  }
  static constexpr auto kLeaves = makeNames();

  template <class Leaf>
  static platform::Status fill(PullReader& r, R& out, const detail::Path* path, const Leaf& leaf,
                               std::size_t at) {
    // Absent or null: the field as a new record has it.
    if (at == static_cast<std::size_t>(-1)) {
      detail::resetTo(leaf.get(out), leaf.get(detail::made<R>()));
      return {};
    }
    r.rewind(at);
    if (r.peek() == PullReader::Kind::kNull) {
      r.literal();
      detail::resetTo(leaf.get(out), leaf.get(detail::made<R>()));
      return {};
    }
    const detail::Path here{path, leaf.name};
    return Codec<typename Leaf::Member>::decode(r, leaf.get(out), &here);
  }

  template <class M>
  static void put(const R& v, boost::json::object& out, const Field<R, M>& f) {
    const M& member = v.*f.member;
    if (f.omit == Omit::kWhenEmpty && Codec<M>::isEmpty(member)) return;
    out.insert_or_assign(f.name, Codec<M>::encode(member));
  }
  template <class S>
  static void put(const R& v, boost::json::object& out, const Embedded<R, S>& e) {
    Codec<S>::encodeFields(v.*e.member, out);
  }
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
void resetTo(T& out, const T& made) {
  if constexpr (std::same_as<T, std::string>) {
    out.assign(made);
  } else if constexpr (IsVector<T>::value) {
    if (made.empty()) {
      out.clear();
    } else {
      out = made;
    }
  } else if constexpr (Record<T>) {
    Codec<T>::resetFields(out, made);
  } else {
    out = made;
  }
}

// The value at the reader's cursor, the whole body, into `out`.
template <class T>
platform::Status decodeBody(PullReader& r, T& out) {
  if (const auto* error = r.error()) return *error;
  if (r.peek() == PullReader::Kind::kNull) {
    resetTo(out, made<T>());
    return {};
  }
  return Codec<T>::decode(r, out, nullptr);
}

}  // namespace detail

// Reads `body` into a new T by the rules above. A body of null gives T as
// made. Errors: the reader's syntax error, or the first field (in the
// table's order) that cannot be decoded.
template <class T>
platform::Result<T> decode(std::string_view body) {
  PullReader r(body);
  T out{};
  if (platform::Status read = detail::decodeBody(r, out); !read.ok()) return read.error();
  return out;
}

// decode() into a T read before, and with a reader used before, so that
// reading body after body of the same shape allocates nothing once the
// first has been read: `out` ends as decode() would have made it (only the
// members in its table count), `reader` holds the body's tokens. On an
// error `out` holds part of the body.
template <class T>
platform::Status decodeInto(std::string_view body, T& out, PullReader& reader) {
  reader.read(body);
  return detail::decodeBody(reader, out);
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
