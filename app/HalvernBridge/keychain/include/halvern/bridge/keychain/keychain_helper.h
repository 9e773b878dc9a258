// halvern/bridge/keychain/keychain_helper.h
//
// Small text secrets of the application in the user's Secret Service (the login keyring
// of GNOME Keyring, KWallet and the like), through libsecret. One item per account,
// identified by the attributes "service" (the application id) and "account", labelled
// "Halvern: <account>", in the default collection. Nothing is ever written elsewhere:
// without a Secret Service the operations fail (false or nothing) and no plain file
// takes its place.
//
//   if (!KeychainHelper::store(key, KeychainHelper::binaryReputationAccount)) showFailure();
//   auto key = KeychainHelper::retrieve(KeychainHelper::binaryReputationAccount);
//
// Failures carry no text: a caller decides what to show, and no message can repeat a
// secret. Calls block on D-Bus and may be made from any thread: the application reads
// the reputation key on a worker, and stores or removes it from the settings window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvern_bridge {

class KeychainHelper {
 public:
  KeychainHelper() = delete;

  // The account of the binary-reputation service's API key.
  static constexpr std::string_view binaryReputationAccount = "binaryReputation";

  // Stores value, without the white space and line breaks at its ends, as the account's
  // secret, replacing the one stored before in place: a failed store keeps the old one.
  // A blank value removes the account's item instead (true when none remains). False
  // when the value is not UTF-8 or the Secret Service refuses or is missing.
  [[nodiscard]] static bool store(std::string_view value, std::string_view account);
  // The account's secret (valid UTF-8, as stored); nothing when there is none or the
  // Secret Service cannot be reached.
  [[nodiscard]] static std::optional<std::string> retrieve(std::string_view account);
  // Removes the account's item; true when no item remains, also when there was none
  // (false while a locked keyring still holds it).
  [[nodiscard]] static bool remove(std::string_view account);
  // Whether a non-empty secret is stored for the account.
  [[nodiscard]] static bool exists(std::string_view account);
};

}  // namespace halvern_bridge
