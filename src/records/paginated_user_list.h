// One page of a SCIM user listing. The paging header's keys stand at the top
// level of the page's object, beside "resources": Page is embedded, not
// nested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/record.h"
#include "records/uaa_user.h"

namespace kestrel::records {

struct Page {
  std::int64_t StartIndex = 0;    // 1-based index of the page's first resource
  std::int64_t ItemsPerPage = 0;  // resources in this page
  std::int64_t TotalResults = 0;  // resources over all pages
};

struct PaginatedUserList {
  records::Page Page;
  std::vector<UaaUser> Resources;
  std::vector<std::string> Schemas;
};

constexpr auto jsonFields(platform::json::Tag<Page>) {
  namespace json = platform::json;
  return json::fields(json::field("startIndex", &Page::StartIndex),
                      json::field("itemsPerPage", &Page::ItemsPerPage),
                      json::field("totalResults", &Page::TotalResults));
}

constexpr auto jsonFields(platform::json::Tag<PaginatedUserList>) {
  namespace json = platform::json;
  return json::fields(json::embed(&PaginatedUserList::Page),
                      json::field("resources", &PaginatedUserList::Resources),
                      json::field("schemas", &PaginatedUserList::Schemas));
}

}  // namespace kestrel::records
