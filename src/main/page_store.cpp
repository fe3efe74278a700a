/*
 * Keeps HTML pages in memory under random ids, limited by age, number and total size, and answers
 * requests for them. put_page, release_page and page_response each take the lock themselves and
 * then call prune_pages or remove_page, which expect it held. The map, the order and total_bytes
 * describe the same set of pages, so a page must enter or leave all three together; remove_page
 * does the leaving. No timer runs here: expired pages go when put_page or page_response prunes.
 */
#include "main/page_store.h"

#include <algorithm>
#include <vector>

#include "base/crypto.h"
#include "config/content_policy.h"

namespace shell {
namespace {

constexpr std::size_t kPageIdLength = 32;

// A fresh random UUID version 4 as 32 lower-case hexadecimal digits.
std::string new_page_id() {
  std::string id = base::uuid_v4();
  // Dropping the four hyphens turns 36 characters into the 32 that is_page_id demands; an id in
  // another form could be stored but not requested or released.
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

// The request URI's path with its query (and fragment) cut off; empty without "://".
std::string_view request_path(std::string_view uri) {
  auto separator = uri.find("://");
  if (separator == std::string_view::npos) return {};
  std::string_view rest = uri.substr(separator + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view path = rest.substr(slash);
  return path.substr(0, path.find_first_of("?#"));
}

// Under default-src 'none', a kind of resource without its own directive is blocked, so the tile
// host is the one network origin listed, for images and connections.
std::string make_page_policy() {
  const std::string tiles = "https://" + std::string(config::kMapTileHost);
  const std::pair<const char*, std::string> directives[] = {
      {"default-src", "'none'"},
      {"script-src", "'unsafe-inline' blob:"},
      {"worker-src", "blob:"},
      {"child-src", "blob:"},
      {"frame-src", "'none'"},
      {"style-src", "'unsafe-inline'"},
      {"img-src", "data: blob: " + tiles},
      {"connect-src", "data: blob: " + tiles},
      {"font-src", "data: blob:"},
      {"media-src", "data: blob:"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += std::string(name) + " " + sources;
  }
  return policy;
}

}  // namespace

bool is_page_id(std::string_view text) {
  if (text.size() != kPageIdLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

base::Result<std::string> put_page(PageStore& store, std::string html, base::Instant now,
                                   std::string_view url_prefix) {
  if (html.size() > kLargestPage) return base::fail(std::string(kPageTooLarge));
  std::string id = new_page_id();
  // Read before html is moved into the map, after which its size can't be relied on.
  const std::uint64_t length = html.size();
  {
    auto pages = store.pages.lock();
    if (pages.poisoned()) return base::fail(std::string(kPageStorePoisoned));
    // Expired pages go first, so they don't cost a live page its place in the eviction below.
    prune_pages(*pages, now);
    // Room is made before the page goes in, so the store never holds more than its limits.
    while (!pages->order.empty() &&
           (pages->order.size() > kPagesKept - 1 || pages->total_bytes + length > kPageBytesKept)) {
      // With 48 pages held, 48 is more than 47 and one goes. With two pages of 50331648 bytes
      // held, a third would make 150994944, over 134217728, so the oldest goes.
      remove_page(*pages, pages->order.front());
    }
    remove_page(*pages, id);  // an id that came up twice must not count its page twice
    pages->total_bytes += length;
    pages->order.push_back(id);
    pages->pages.emplace(id, std::make_pair(std::move(html), now));
  }
  return std::string(url_prefix) + id;
}

// The rest of the URL must be exactly the id: unlike page_response, this cuts off no query or
// fragment, so a URL carrying one releases nothing.
void release_page(PageStore& store, std::string_view url) {
  std::string_view id;
  if (url.starts_with(kPageSchemeUrlPrefix)) {
    id = url.substr(kPageSchemeUrlPrefix.size());
  } else if (url.starts_with(kPageHttpUrlPrefix)) {
    id = url.substr(kPageHttpUrlPrefix.size());
  } else {
    return;
  }
  if (!is_page_id(id)) return;
  auto pages = store.pages.lock();
  if (pages.poisoned()) return;
  remove_page(*pages, std::string(id));
}

// A wrong method, a malformed path, an unknown or expired id and a poisoned store all get the same
// 404, so the requester can't tell them apart.
port::SchemeResponse page_response(PageStore& store, const port::SchemeRequest& request, base::Instant now) {
  if (request.method != "GET") return page_not_found();
  std::string_view path = request_path(request.uri);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!is_page_id(path)) return page_not_found();
  const std::string id(path);
  port::SchemeResponse response;
  {
    auto pages = store.pages.lock();
    if (pages.poisoned()) return page_not_found();
    // Pruning before the lookup keeps an expired page from being served when no put has run since
    // it expired.
    prune_pages(*pages, now);
    auto found = pages->pages.find(id);
    if (found == pages->pages.end()) return page_not_found();
    // Copied while the lock is held, so a later release or eviction can't affect this response.
    response.body = found->second.first;
    // Serving counts as a use for eviction; the page's lifetime still runs from its put.
    auto& order = pages->order;
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    order.push_back(id);
  }
  response.status = 200;
  response.headers = {{"content-type", "text/html; charset=utf-8"},
                      {"content-security-policy", page_policy()},
                      {"cache-control", "no-store"},
                      {"x-content-type-options", "nosniff"},
                      {"referrer-policy", "no-referrer"}};
  return response;
}

port::SchemeResponse page_not_found() {
  return port::SchemeResponse{404, {{"content-type", "text/plain"}, {"cache-control", "no-store"}}, ""};
}

const std::string& page_policy() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes this initialisation happen once even with several threads.
  static const std::string policy = make_page_policy();
  return policy;
}

void prune_pages(StoredPages& pages, base::Instant now) {
  // The ids are collected first because erasing from the map inside the loop would invalidate the
  // iterator it stands on.
  std::vector<std::string> expired;
  for (const auto& [id, page] : pages.pages) {
    // A page stored after `now` (a caller that read the clock earlier) counts as new.
    const base::Duration age = page.second > now ? base::Duration::zero() : now - page.second;
    if (age > kPageLifetime) expired.push_back(id);
  }
  for (const std::string& id : expired) remove_page(pages, id);
}

// An unknown id changes nothing, which put_page relies on when it removes its fresh id before
// storing.
void remove_page(StoredPages& pages, const std::string& id) {
  auto found = pages.pages.find(id);
  if (found == pages.pages.end()) return;
  // The size has to be subtracted before the erase, which destroys the text it is read from.
  pages.total_bytes -= found->second.first.size();
  pages.pages.erase(found);
  pages.order.erase(std::remove(pages.order.begin(), pages.order.end(), id), pages.order.end());
}

}  // namespace shell
