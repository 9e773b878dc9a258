// halvern/ui/testing/scoped_locale.h
//
// The default QLocale for a test's lifetime, for the rules that follow the user's locale
// (lower-casing, collation, dates).
//
//   const halvern_ui::testing::ScopedLocale turkish("tr_TR");
#pragma once

#include <QLocale>
#include <QString>

namespace halvern_ui::testing {

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(QLocale()) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  ~ScopedLocale() { QLocale::setDefault(previous_); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  QLocale previous_;
};

}  // namespace halvern_ui::testing
