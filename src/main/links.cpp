#include "main/links.h"

#include "base/text.h"
#include "config/deployment.h"
#include "diagnostics/writer.h"
#include "framework/deep_link.h"
#include "framework/events.h"
#include "framework/state.h"
#include "main/events.h"
#include "main/file_commands.h"
#include "main/command_call.h"

namespace shell {
namespace {

// Controls, the space, the C1 controls and every other white space: a link holds none.
bool forbidden_in_link(std::uint32_t code_point) {
  return code_point <= 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || base::is_white_space(code_point);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::optional<std::string> validate_service_link(std::string_view text, std::string_view service_domain) {
  std::string_view trimmed = base::trim_unicode(text);
  if (trimmed.empty() || trimmed.size() > kLinkMaxBytes) return std::nullopt;
  for (std::size_t index = 0; index < trimmed.size();) {
    auto code_point = base::next_code_point(trimmed, index);
    // Bytes that are not UTF-8 text can't be a link.
    if (!code_point || forbidden_in_link(*code_point)) return std::nullopt;
  }

  // Only the ASCII letters are folded: the comparisons below are with ASCII constants.
  std::string folded = base::ascii_lower(trimmed);
  std::string_view copy = folded;
  if (starts_with(copy, kLinkSchemePrefix)) {
    std::string_view rest = copy.substr(kLinkSchemePrefix.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    return std::string(trimmed);
  }

  std::string domain = base::ascii_lower(service_domain);
  for (const std::string& origin : {"https://" + domain + "/", "https://www." + domain + "/"}) {
    if (!starts_with(copy, origin)) continue;
    std::string_view rest = copy.substr(origin.size());
    for (std::string_view prefix : kServicePathPrefixes) {
      if (starts_with(rest, prefix) && rest.size() > prefix.size()) return std::string(trimmed);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> validate_service_link(std::string_view text) {
  return validate_service_link(text, config::kServiceDomain);
}

std::vector<std::string> scan_link_args(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (auto link = validate_service_link(arguments[i])) links.push_back(std::move(*link));
  }
  return links;
}

void queue_links(Pending& pending, const std::vector<std::string>& links) {
  // A poisoned queue is still a list of whole texts: it is used as it is.
  auto queue = pending.links.lock();
  queue->insert(queue->end(), links.begin(), links.end());
  if (queue->size() > kPendingLinkLimit) {
    queue->erase(queue->begin(), queue->end() - static_cast<std::ptrdiff_t>(kPendingLinkLimit));
  }
}

std::vector<std::string> take_links(Pending& pending) {
  auto queue = pending.links.lock();
  std::vector<std::string> taken = std::move(*queue);
  queue->clear();
  return taken;
}

void receive_links(framework::App& app, std::vector<std::string> arguments, std::string working_folder) {
  framework::handle_cli_arguments(app, arguments);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  show_main_window_on_arrival(app);
  std::optional<std::string> folder;
  if (!working_folder.empty()) folder = working_folder;
  spawn_share_in_arrive(app, arguments, folder);

  std::vector<std::string> accepted;
  for (const auto& argument : arguments) {
    if (auto link = validate_service_link(argument)) accepted.push_back(std::move(*link));
  }
  if (accepted.empty()) return;
  auto pending = framework::state<Pending>(app);
  // Before setup has made the queue the links have nowhere to wait, so the dashboard is
  // not told of links it could never take.
  if (!pending) return;
  queue_links(*pending, accepted);
  diagnostics::record(kLinksReceivedRecord, {});
  show_main_window_on_arrival(app);
  (void)framework::emit(app, kLinksOpenEvent, nullptr);
}

}  // namespace shell
