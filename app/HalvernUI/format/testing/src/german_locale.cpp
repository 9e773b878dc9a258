/*
 * Compiles a German locale into a fresh temporary folder, switches the process to it and proves
 * the switch by printing a number. Construction stops at the first step that fails and records the
 * reason, so active() is true only once the probe has printed "1,5".
 */
#include "halvern/ui/format/testing/german_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace halvern_ui::testing {

GermanLocale::GermanLocale() {
  std::string pattern = (std::filesystem::temp_directory_path() / "halvern-locale-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary folder";
    return;
  }
  // mkdtemp has replaced the X's in place, so pattern now holds the real path.
  folder_ = pattern;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    failure_ = "localedef failed (is the locales package installed?)";
    return;
  }
  // glibc consults LOCPATH when setlocale loads a locale, so it has to be set first.
  setenv("LOCPATH", folder_.c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    failure_ = "setlocale(de_DE.UTF-8) failed";
    return;
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  if (std::string(probe) != "1,5") {
    failure_ = std::string("the locale writes ") + probe;
    return;
  }
  active_ = true;
}

// Also runs after a constructor that gave up early; folder_ is empty only when no folder was made.
GermanLocale::~GermanLocale() {
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace halvern_ui::testing
