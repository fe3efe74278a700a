#pragma once
// The in-memory page store of the `ovpage` plugin: HTML documents the dashboard generates
// itself, kept for an hour at most and served under URLs of their own with a strict
// policy, never written to disk. Start-up registers it empty at the plugin's setup.
//
// Threads: any thread; every operation takes the store's lock briefly and does no input
// or output while holding it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/lockable.h"
#include "base/result.h"
#include "framework/app.h"
#include "port/uri_scheme.h"

namespace shell {

// The largest HTML text `put` accepts; one byte more is refused.
inline constexpr std::size_t kLargestPage = 50331648;
// What the store holds after a `put`, at most.
inline constexpr std::size_t kPagesKept = 48;
inline constexpr std::uint64_t kPageBytesKept = 134217728;
// A page older than this is removed; exactly this old is still kept.
inline constexpr std::chrono::seconds kPageLifetime{3600};

inline constexpr std::string_view kPageTooLarge = "page too large";
inline constexpr std::string_view kPageStorePoisoned = "page store poisoned";

// The two forms of a page's URL: the custom scheme (WebKitGTK) and its http form (WebView2).
inline constexpr std::string_view kPageSchemeUrlPrefix = "ovpage://localhost/";
inline constexpr std::string_view kPageHttpUrlPrefix = "http://ovpage.localhost/";

struct StoredPages {
  std::deque<std::string> order;  // page ids, least recently stored or served first
  std::map<std::string, std::pair<std::string, base::Instant>> pages;  // id -> (html, stored at)
  std::uint64_t total_bytes = 0;
};

struct PageStore {
  base::Lockable<StoredPages> pages;
};

// The setup hook of `ovpage`: registers an empty PageStore unless one is registered.
base::Result<void> page_store_setup(framework::App& app);

// True for a page id: exactly 32 digits "0"-"9" and "a"-"f".
bool is_page_id(std::string_view text);

// Stores `html` under a fresh id, first making room by expiry and then by eviction from
// the least recently used end, so the store never holds more than its limits. The reply
// is the page's URL, `url_prefix` followed by the id; "page too large" or "page store
// poisoned" leave the store as it was.
base::Result<std::string> put_page(PageStore& store, std::string html, base::Instant now,
                                   std::string_view url_prefix);

// Drops the page that `url` names in either URL form; any other text changes nothing.
void release_page(PageStore& store, std::string_view url);

// The answer to one request of the `ovpage` scheme: the page with its headers for a GET
// of a stored, unexpired id (which counts as a use), else page_not_found.
port::SchemeResponse page_response(PageStore& store, const port::SchemeRequest& request, base::Instant now);

// 404, content-type "text/plain", cache-control "no-store", empty body.
port::SchemeResponse page_not_found();

// The content security policy every stored page is served with.
const std::string& page_policy();

// Removes every page older than the lifetime at `now`. The caller holds the lock.
void prune_pages(StoredPages& pages, base::Instant now);

// Removes one page, when present, from the pages and the order. The caller holds the lock.
void remove_page(StoredPages& pages, const std::string& id);

}  // namespace shell
