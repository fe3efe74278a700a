/*
 * Runs a user-presence prompt and reduces whatever happens to one of five answers. confirm_task
 * asks for availability first and shows the prompt only if that gives no answer yet; each of the
 * two numeric replies has its own mapping. prompt_message makes a short one-line text from a
 * reason, and record_confirm_answer logs the final answer.
 */
#include "secure/confirm.h"

#include "base/text.h"
#include "diagnostics/writer.h"
#include "port/consent.h"

namespace secure {

// Indexes the table by the enum's value, so the two must keep the same order.
std::string_view confirm_answer_text(ConfirmAnswer answer) { return kConfirmAnswers[answer]; }

std::string prompt_message(std::string_view reason) {
  std::string message;
  std::size_t characters = 0;
  bool pending_space = false;
  std::size_t index = 0;
  while (index < reason.size() && characters < kPromptMessageLimit) {
    std::size_t start = index;
    auto code_point = base::next_code_point(reason, index);
    if (!code_point) {  // JSON texts are UTF-8; a stray byte is skipped
      ++index;
      continue;
    }
    std::uint32_t c = *code_point;
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control || base::is_white_space(c)) {
      // The space is only owed here and is written once another visible character follows, so "  a
      // b  " becomes "a b".
      pending_space = !message.empty();
      continue;
    }
    if (pending_space) {
      message += ' ';
      pending_space = false;
      if (++characters == kPromptMessageLimit) break;
    }
    message.append(reason.substr(start, index - start));
    ++characters;
  }
  if (message.empty()) return std::string(kDefaultPromptMessage);
  return message;
}

std::optional<ConfirmAnswer> availability_answer(std::int32_t availability) {
  if (availability == 0) return std::nullopt;
  if (availability == 4) return busy;
  // Every value but 0 and 4 ends here, unknown ones included, and no prompt is shown.
  return not_available;
}

ConfirmAnswer verification_answer(std::int32_t result) {
  switch (result) {
    case 0:
      return verified;
    case 1:
    case 2:
    case 3:
      return not_available;
    case 4:
      return busy;
    case 6:
      return canceled;
    // Takes 5 as well as any value not listed, so an unknown result never counts as verified.
    default:
      return failed;
  }
}

ConfirmAnswer confirm_task(const std::string& message, port::WindowId window) {
  auto availability = port::check_consent_availability();
  if (!availability) return not_available;
  if (auto answer = availability_answer(*availability)) return *answer;
  port::ConsentVerification verification = port::request_consent_verification(window, message);
  switch (verification.outcome) {
    case port::ConsentVerification::Outcome::no_verifier:
      return not_available;
    case port::ConsentVerification::Outcome::request_failed:
      return failed;
    case port::ConsentVerification::Outcome::answered:
      return verification_answer(verification.result);
  }
  return failed;
}

std::string record_confirm_answer(ConfirmAnswer answer) {
  std::string text(confirm_answer_text(answer));
  // Only the answer's word is recorded, not the message shown to the user.
  diagnostics::record(kConfirmAnsweredRecord, {{"result", text}});
  return text;
}

}  // namespace secure
