// The JSON reader on the hot path: decoding one page of 100 users, as the
// sandbox serves it (about 85 kB), into the listing's records. Prints MB/s
// and heap allocations per page for
//   decode      the program's reader (Boost.JSON tokens, record codecs),
//   reuse       the same into the records and reader of the page before, as
//               the listing reads its pages,
//   tokens      the same reader's tokenizing alone,
//   tree        a whole Boost.JSON tree of the page (boost::json::parse), the
//               way a generic reader would go about it (for comparison).
//   build/json_reader_bench [pages [row]]
// With a row named, only that row runs (for a profiler or an instruction
// count, steadier on a shared machine than MB/s).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>

#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "records/paginated_user_list.h"
#include "state.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined: GCC would otherwise see free() take what operator new gave and
// warn of a mismatch that is none (operator new here is malloc).
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kestrel;

std::string pageOf100() {
  sandbox::Zone zone;
  zone.zoneId = "bench-zone";
  std::mt19937_64 random(7);
  for (int i = 0; i < 100; ++i) {
    sandbox::User user;
    user.id = sandbox::randomUuid(random);
    user.userName = "machine-user-" + std::to_string(i) + "@bench.example";
    user.givenName = "Machine";
    user.familyName = "User " + std::to_string(i);
    user.emails.push_back({user.userName, true});
    user.created = user.lastModified = user.passwordLastModified = 1675419630000 + i;
    sandbox::refreshScim(user, zone);
    zone.users.push_back(std::move(user));
  }
  std::string body = "{\"resources\":[";
  for (std::size_t i = 0; i < zone.users.size(); ++i) {
    if (i != 0) body += ',';
    body += zone.users[i].scim;
  }
  body +=
      "],\"startIndex\":1,\"itemsPerPage\":100,\"totalResults\":100000,"
      "\"schemas\":[\"urn:scim:schemas:core:1.0\"]}";
  return body;
}

const char* onlyRow = nullptr;

template <class F>
void measure(const char* name, const std::string& page, int pages, F&& readOnce) {
  if (onlyRow != nullptr && std::string_view(onlyRow) != name) return;
  readOnce();  // warm
  const std::size_t before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < pages; ++i) readOnce();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perPage = double(allocations.load() - before) / pages;
  std::printf("%-8s %9.1f MB/s %9.0f allocations/page\n", name,
              double(page.size()) * pages / seconds / 1e6, perPage);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (argc > 2) onlyRow = argv[2];
  const std::string page = pageOf100();
  std::printf("page: %zu bytes, 100 users; %d pages per row\n", page.size(), pages);

  measure("decode", page, pages, [&] {
    auto decoded = platform::json::decode<records::PaginatedUserList>(page);
    if (!decoded || decoded->Resources.size() != 100) std::abort();
  });
  platform::json::PullReader reader;
  records::PaginatedUserList reused;
  measure("reuse", page, pages, [&] {
    if (!platform::json::decodeInto(page, reused, reader).ok() || reused.Resources.size() != 100) {
      std::abort();
    }
  });
  measure("tokens", page, pages, [&] {
    platform::json::PullReader reader(page);
    if (reader.error() != nullptr) std::abort();
  });
  measure("tree", page, pages, [&] {
    auto tree = boost::json::parse(page);
    if (tree.at("resources").as_array().size() != 100) std::abort();
  });
}
