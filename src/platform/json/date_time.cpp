#include "platform/json/date_time.h"

#include <cstdio>

namespace kestrel::platform::json {
namespace {

using namespace std::chrono;

// Reads `count` decimal digits at `pos`; -1 when any is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return -1;
  int n = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

bool at(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }

// The fields of the text, each in range; nothing computed from them.
struct Fields {
  year_month_day date;
  int h = 0, mi = 0, sec = 0;
  std::int32_t nanoseconds = 0;
  std::int32_t offsetMinutes = 0;
};

std::optional<Fields> readFields(std::string_view s) {
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
  if (!at(s, 4, '-') || !at(s, 7, '-') || !at(s, 10, 'T') || !at(s, 13, ':') || !at(s, 16, ':')) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;

  Fields out{date, h, mi, sec};
  std::size_t pos = 19;
  if (at(s, pos, '.')) {
    ++pos;
    std::size_t count = 0;
    int64_t fraction = 0;
    // RFC 3339 sets no limit to the digits. Those past nanoseconds are
    // dropped rather than rounded, which could carry into the second written.
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++count) {
      if (count < 9) fraction = fraction * 10 + (s[pos] - '0');
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) fraction *= 10;
    out.nanoseconds = static_cast<int32_t>(fraction);
  }

  if (at(s, pos, 'Z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    const int oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || !at(s, pos + 3, ':') || oh > 23 || om > 59) return std::nullopt;
    out.offsetMinutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view s) {
  const auto fields = readFields(s);
  if (!fields) return std::nullopt;
  DateTime out;
  out.nanoseconds = fields->nanoseconds;
  out.offsetMinutes = fields->offsetMinutes;
  out.utc = sys_days{fields->date} + hours{fields->h} + minutes{fields->mi} + seconds{fields->sec} -
            minutes{out.offsetMinutes};
  return out;
}

// The same grammar as readFields, checked without making the fields: a
// listing checks three date-times of every user and keeps only their text.
bool isDateTime(std::string_view s) {
  const std::size_t n = s.size();
  if (n < 20) return false;
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(s[i] - '0') < 10; };
  const auto two = [&](std::size_t i) {
    return digit(i) && digit(i + 1) ? (s[i] - '0') * 10 + (s[i + 1] - '0') : -1;
  };
  if (!digit(0) || !digit(1) || !digit(2) || !digit(3) || s[4] != '-' || s[7] != '-' ||
      s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return false;
  }
  const int y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  const int mo = two(5), d = two(8), h = two(11), mi = two(14), sec = two(17);
  if (mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;

  std::size_t pos = 19;
  if (s[pos] == '.') {
    const std::size_t first = ++pos;
    while (pos < n && digit(pos)) ++pos;
    if (pos == first || pos == n) return false;
  }
  if (s[pos] == 'Z') return pos + 1 == n;
  if (s[pos] != '+' && s[pos] != '-') return false;
  if (pos + 6 != n || s[pos + 3] != ':') return false;
  const int oh = two(pos + 1), om = two(pos + 4);
  return oh >= 0 && oh <= 23 && om >= 0 && om <= 59;
}

std::string formatDateTime(const DateTime& value) {
  const auto local = value.utc + minutes{value.offsetMinutes};
  const auto dayStart = floor<days>(local);
  const year_month_day date{dayStart};
  const hh_mm_ss time{local - dayStart};

  char buf[64];
  int n = std::snprintf(
      buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int{date.year()}, unsigned{date.month()},
      unsigned{date.day()}, static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (value.nanoseconds != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09d", value.nanoseconds);
    std::string fraction(buf, static_cast<std::size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (value.offsetMinutes == 0) return out + "Z";
  const int off = value.offsetMinutes < 0 ? -value.offsetMinutes : value.offsetMinutes;
  n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", value.offsetMinutes < 0 ? '-' : '+', off / 60,
                    off % 60);
  return out + std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace kestrel::platform::json
