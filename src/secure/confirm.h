#pragma once
// The user-presence confirmation the dashboard may ask for: the prompt's message made
// from the page's reason, the prompt on the desktop, and its end as one word.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/window.h"

namespace secure {

// The answers, by index.
inline constexpr std::array<std::string_view, 5> kConfirmAnswers = {"verified", "canceled", "not_available", "busy",
                                                                    "failed"};
enum ConfirmAnswer : std::uint8_t { verified = 0, canceled = 1, not_available = 2, busy = 3, failed = 4 };

inline constexpr const char* kConfirmAnsweredRecord = "confirm.answered";
inline constexpr std::string_view kDefaultPromptMessage = "Confirm it's you";
inline constexpr std::size_t kPromptMessageLimit = 120;

std::string_view confirm_answer_text(ConfirmAnswer answer);

// Control characters become spaces, runs of white space one space, both ends trimmed,
// at most 120 characters kept; "Confirm it's you" when nothing is left.
std::string prompt_message(std::string_view reason);

// What the verifier's availability value means: none to go on to the prompt, else the
// answer given without one.
std::optional<ConfirmAnswer> availability_answer(std::int32_t availability);

// The answer for the verifier's result value.
ConfirmAnswer verification_answer(std::int32_t result);

// Asks the desktop: availability first, then the prompt owned by `window`. Never fails:
// every failure becomes an answer. Blocks for as long as the user takes.
ConfirmAnswer confirm_task(const std::string& message, port::WindowId window);

// Records `confirm.answered` {result} and gives the answer's text.
std::string record_confirm_answer(ConfirmAnswer answer);

}  // namespace secure
