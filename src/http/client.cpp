#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/text.h"

namespace http {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Request* request = nullptr;
  Response response;
  bool status_seen = false;
  std::optional<std::string> refused_before_sending;
  bool stopped_by_reader = false;
  // The caller wanted the status only and the headers are complete.
  bool headers_done = false;
};

// Whether a header's name or value would end its line early on the wire.
bool breaks_header_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string body_limit_text(std::size_t limit) {
  return "the answer's body is larger than " + std::to_string(limit) + " bytes";
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx answer) starts the headers afresh.
    transfer->response.headers.clear();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
      }
      transfer->response.status = status;
      transfer->status_seen = status >= 200;
    }
    return size * count;
  }
  if (line.empty() && transfer->status_seen && !transfer->request->on_body &&
      transfer->request->body_limit == 0) {
    // The last header of the final answer: the status is all this caller wants, so the
    // body is never read (returning short ends the transfer).
    transfer->headers_done = true;
    return 0;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer->response.headers.emplace_back(base::ascii_lower(line.substr(0, colon)),
                                            std::string(base::trim_ascii(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view piece(data, size * count);
  if (transfer->request->on_body) {
    if (!transfer->request->on_body(piece)) {
      transfer->stopped_by_reader = true;
      return 0;
    }
    return size * count;
  }
  std::string& body = transfer->response.body;
  std::size_t limit = transfer->request->body_limit;
  if (piece.size() > limit - std::min(limit, body.size())) {
    body.append(piece.substr(0, limit - std::min(limit, body.size())));
    transfer->response.body_over_limit = true;
    return 0;
  }
  body.append(piece);
  return size * count;
}

int before_request(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port) {
  auto* transfer = static_cast<Transfer*>(user);
  Connection connection{remote_ip ? remote_ip : "", static_cast<std::uint16_t>(remote_port),
                        local_ip ? local_ip : "", static_cast<std::uint16_t>(local_port)};
  auto allowed = transfer->request->before_sending(connection);
  if (allowed) return CURL_PREREQFUNC_OK;
  transfer->refused_before_sending = allowed.error();
  return CURL_PREREQFUNC_ABORT;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::equals_ascii_ci(key, name)) return value;
  }
  return std::nullopt;
}

base::Result<Response> send(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (breaks_header_line(name) || breaks_header_line(value)) {
      return base::fail("a request header holds a line break; nothing was sent");
    }
  }
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return base::fail("the HTTP client could not be set up");
  CURL* handle = easy.get();

  Transfer transfer;
  transfer.request = &request;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (!request.use_system_proxy) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (request.before_sending) {
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, before_request);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  }

  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (request.method == "GET") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
  }

  curl_slist* raw_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    raw_list = curl_slist_append(raw_list, (name + ": " + value).c_str());
  }
  // libcurl would otherwise add headers of its own to a request with a body.
  if ((request.body || request.method == "POST") && !header_value(request.headers, "Content-Type")) {
    raw_list = curl_slist_append(raw_list, "Content-Type:");
  }
  raw_list = curl_slist_append(raw_list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> header_list(raw_list);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }
  if (transfer.refused_before_sending) return base::fail(*transfer.refused_before_sending);
  if (transfer.headers_done) return std::move(transfer.response);
  std::string description = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);
  if (transfer.stopped_by_reader) description = "the reader stopped the transfer";
  if (transfer.response.body_over_limit) description = body_limit_text(request.body_limit);
  if (transfer.status_seen) {
    transfer.response.body_error = description;
    return std::move(transfer.response);
  }
  return base::fail(description);
}

}  // namespace http
