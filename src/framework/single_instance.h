#pragma once
// The single-instance plugin "single-instance". At its setup hook it looks for a running
// instance of the program for this user: when there is one it hands over this launch's
// arguments and working folder and ends the launch with exit code 0 (the build returns
// Built::ended_with 0); when there is none, every later launch's arguments and working
// folder arrive at `on_second_launch`.
//
// Threads: `on_second_launch` runs on the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/plugin.h"

namespace framework {

inline constexpr const char* kSingleInstancePlugin = "single-instance";

using SecondLaunchHandler =
    std::function<void(App&, std::vector<std::string> arguments, std::string working_folder)>;

Plugin single_instance_plugin(SecondLaunchHandler on_second_launch);

}  // namespace framework
