#include "main/stand_ins.h"

namespace shell {

void spawn_share_in_arrive(const framework::App&, const std::vector<std::string>&, const std::optional<std::string>&) {}

void start_share_in_registration(const framework::App&) {}

bool install_session_end_hook(const framework::App&) { return false; }

}  // namespace shell
