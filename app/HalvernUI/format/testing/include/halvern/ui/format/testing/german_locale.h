// halvern/ui/format/testing/german_locale.h
//
// de_DE.UTF-8, whose decimal separator is ",", compiled with localedef into a temporary
// LOCPATH (the machine needs no generated locales) and set for the whole process while
// the object lives; the C locale comes back after it.
//
//   halvern_ui::testing::GermanLocale german;
//   ASSERT_TRUE(german.active()) << german.failure();
//   EXPECT_EQ(formatFixed(1.5, 2), "1.50");
#pragma once

#include <filesystem>
#include <string>

namespace halvern_ui::testing {

class GermanLocale {
 public:
  GermanLocale();
  ~GermanLocale();
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path folder_;
  bool active_ = false;
  std::string failure_;
};

}  // namespace halvern_ui::testing
