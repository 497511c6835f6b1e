// Decoding a record straight from the text with PullReader, by the same field
// tables and the same rules as decode() (record.h), without building a JSON
// value first. For bodies on a hot path; decode() stays the reference.
//
// The key rules hold as there: a key fills a field when it equals the
// field's name, else when it is equal under simple case folding; an exact key
// wins over folded ones, and among keys of one kind the last wins. Only the
// winning key's value counts: a value of the wrong type under a key that
// loses does not fail the body. Fields are filled into fresh records, so a
// winning null leaves the field as made.
//
// Errors: "json: syntax error at byte N" or "json: cannot decode the body
// into <type>"; no path is named.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "platform/text/ascii.h"
#include "platform/text/unicode.h"

namespace kestrel::platform::json {

namespace stream {

enum class Outcome { kOk, kWrongType, kSyntax };

template <class T>
struct Decoder;

template <>
struct Decoder<std::string> {
  static Outcome read(PullReader& r, std::string& out) {
    switch (r.peek()) {
      case PullReader::Kind::kString:
        return r.readString(out) ? Outcome::kOk : Outcome::kSyntax;
      case PullReader::Kind::kNull:
        return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
      default:
        return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
    }
  }
};

template <>
struct Decoder<bool> {
  static Outcome read(PullReader& r, bool& out) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kTrue || kind == PullReader::Kind::kFalse) {
      out = kind == PullReader::Kind::kTrue;
      return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
    }
    if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
    return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
  }
};

template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)struct Decoder<T> {
  static Outcome read(PullReader& r, T& out) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
    if (kind != PullReader::Kind::kNumber)
      return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
    std::string_view text;
    bool integer = false;
    if (!r.readNumber(text, integer)) return Outcome::kSyntax;
    if (!integer) return Outcome::kWrongType;
    // As decode(): a negative integer within 64 bits, or a non-negative one
    // within 64 unsigned bits, then the target's range.
    if (text.front() == '-') {
      std::int64_t v = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (error != std::errc() || end != text.data() + text.size()) return Outcome::kWrongType;
      if (std::cmp_less(v, std::numeric_limits<T>::min()) ||
          std::cmp_greater(v, std::numeric_limits<T>::max())) {
        return Outcome::kWrongType;
      }
      out = static_cast<T>(v);
      return Outcome::kOk;
    }
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return Outcome::kWrongType;
    if (std::cmp_greater(v, std::numeric_limits<T>::max())) return Outcome::kWrongType;
    out = static_cast<T>(v);
    return Outcome::kOk;
  }
};

template <>
struct Decoder<double> {
  static Outcome read(PullReader& r, double& out);
};

template <>
struct Decoder<DateTime> {
  static Outcome read(PullReader& r, DateTime& out);
};

template <>
struct Decoder<Value> {
  static Outcome read(PullReader& r, Value& out);
};

template <class T>
struct Decoder<std::vector<T>> {
  static Outcome read(PullReader& r, std::vector<T>& out) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
    if (kind != PullReader::Kind::kArray)
      return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
    r.enter();
    std::vector<T> items;
    Outcome outcome = Outcome::kOk;
    bool first = true;
    while (r.nextElement(first)) {
      if (outcome == Outcome::kOk) {
        items.emplace_back();
        outcome = Decoder<T>::read(r, items.back());
        if (outcome == Outcome::kSyntax) return outcome;
      } else if (!r.skipValue()) {
        return Outcome::kSyntax;
      }
    }
    if (r.failed()) return Outcome::kSyntax;
    if (outcome == Outcome::kOk) out = std::move(items);
    return outcome;
  }
};

namespace detail {

// Field names are ASCII; a key of ASCII only can then match under folding
// only with the same length, letter by letter.
inline bool foldMatch(std::string_view key, bool keyIsAscii, std::string_view name) {
  if (!keyIsAscii) return text::equalFold(key, name);
  return text::asciiEqualsIgnoringCase(key, name);
}

inline bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The record's fields with embedded records spread out: each leaf knows how
// to reach its member from the outer record.
template <class R, class Get, class M>
struct Leaf {
  std::string_view name;
  Get get;  // R& -> M&
};

template <class R, class Get, class M>
constexpr auto makeLeaf(std::string_view name, Get get) {
  return Leaf<R, Get, M>{name, get};
}

template <class R, class Outer>
constexpr auto leavesOf(auto reach);

template <class R, class Outer, class M, class Reach>
constexpr auto leafTuple(const Field<R, M>& f, Reach reach) {
  auto get = [reach, member = f.member](Outer& o) -> M& { return reach(o).*member; };
  return std::make_tuple(makeLeaf<Outer, decltype(get), M>(f.name, get));
}

template <class R, class Outer, class S, class Reach>
constexpr auto leafTuple(const Embedded<R, S>& e, Reach reach) {
  auto next = [reach, member = e.member](Outer& o) -> S& { return reach(o).*member; };
  return leavesOf<S, Outer>(next);
}

template <class R, class Outer, class B, class Reach>
constexpr auto leafTuple(const EmbeddedBase<R, B>&, Reach reach) {
  auto next = [reach](Outer& o) -> B& { return static_cast<B&>(reach(o)); };
  return leavesOf<B, Outer>(next);
}

template <class R, class Outer>
constexpr auto leavesOf(auto reach) {
  return std::apply(
      [&](const auto&... f) { return std::tuple_cat(leafTuple<R, Outer>(f, reach)...); },
      jsonFields(Tag<R>{}));
}

template <class R>
auto leaves() {
  return leavesOf<R, R>([](R& r) -> R& { return r; });
}

}  // namespace detail

template <Record R>
struct Decoder<R> {
  static Outcome read(PullReader& r, R& out) {
    const auto kind = r.peek();
    if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
    if (kind != PullReader::Kind::kObject)
      return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
    static const auto table = detail::leaves<R>();
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(table)>>;
    // Per field: 0 untouched, 1 filled by a folded key, 2 by the exact key;
    // and whether the winning value had the wrong type.
    unsigned char state[n] = {};
    bool wrong[n] = {};

    r.enter();
    std::string key;
    bool first = true;
    while (r.nextKey(first, key)) {
      const std::size_t start = r.position();
      const bool keyIsAscii = detail::isAscii(key);
      bool consumed = false;
      bool syntax = false;
      auto one = [&](const auto& leaf, std::size_t i) {
        if (syntax) return;
        unsigned char level = 0;
        if (key == leaf.name) {
          level = 2;
        } else if (state[i] < 2 && detail::foldMatch(key, keyIsAscii, leaf.name)) {
          level = 1;
        }
        if (level == 0) return;
        auto& member = leaf.get(out);
        using M = std::decay_t<decltype(member)>;
        member = M{};
        state[i] = level;
        Outcome o;
        if (!consumed) {
          o = Decoder<M>::read(r, member);
          consumed = true;
        } else {
          // The same value fills a second field: read it again.
          PullReader again(r.text().substr(start, r.position() - start));
          o = Decoder<M>::read(again, member);
        }
        syntax = o == Outcome::kSyntax;
        wrong[i] = o == Outcome::kWrongType;
      };
      [&]<std::size_t... I>(std::index_sequence<I...>) { (one(std::get<I>(table), I), ...); }
      (std::make_index_sequence<n>{});
      if (syntax) return Outcome::kSyntax;
      if (!consumed && !r.skipValue()) return Outcome::kSyntax;
    }
    if (r.failed()) return Outcome::kSyntax;
    for (bool w : wrong) {
      if (w) return Outcome::kWrongType;
    }
    return Outcome::kOk;
  }
};

platform::Error syntaxError(const PullReader& r);
platform::Error typeError(std::string_view type);

}  // namespace stream

// As decode<T>(body), reading the text in place.
template <class T>
platform::Result<T> decodeInPlace(std::string_view body) {
  PullReader r(body);
  T out{};
  const stream::Outcome o = stream::Decoder<T>::read(r, out);
  if (o == stream::Outcome::kSyntax || r.failed() || !r.atEnd()) return stream::syntaxError(r);
  if (o == stream::Outcome::kWrongType) return stream::typeError(Codec<T>::name());
  return out;
}

}  // namespace kestrel::platform::json
