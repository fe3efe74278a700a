/*
 * Assembles one key's credential entry in memory and checks its names against the store's limits
 * before returning it; nothing is written to the store here.
 */
#include "secure/stored_entry.h"

namespace secure {

std::variant<port::CredentialEntry, port::CredentialError> stored_entry(std::string_view service,
                                                                        std::string_view key) {
  if (service.empty() || key.empty()) return port::CredentialError::other;
  port::CredentialEntry entry;
  entry.service = std::string(service);
  entry.user = std::string(key);
  entry.target_name = entry.user + "." + entry.service;
  entry.persist = kCredentialPersist;
  entry.comment = std::string(kCredentialComment);
  // A name exactly at its limit passes; one byte more gives too_long, and nothing is cut short.
  if (entry.user.size() > kUserNameMaxBytes || entry.target_name.size() > kTargetNameMaxBytes ||
      entry.comment.size() > kCommentMaxBytes) {
    return port::CredentialError::too_long;
  }
  return entry;
}

}  // namespace secure
