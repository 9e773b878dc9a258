// halvern/collector/readers/users.h
//
// The machine's user table: user id to user name, through the name service (files,
// systemd's dynamic and home users, a directory service that allows enumeration).
//
//   SystemUserSource users;
//   auto table = users.load();     // uid -> name; empty when nothing can be read
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace halvern_collector::readers {

using UserTable = std::unordered_map<std::uint32_t, std::string>;

class UserSource {
 public:
  virtual ~UserSource() = default;
  // The whole table, names made valid UTF-8; the first entry of a uid wins.
  [[nodiscard]] virtual UserTable load() = 0;
};

class SystemUserSource final : public UserSource {
 public:
  [[nodiscard]] UserTable load() override;
};

}  // namespace halvern_collector::readers
