// halvern/ui/common/name_order.h
//
// Names in the user's order: the collation of the default locale (the system's unless the
// application set another), ignoring letter case. One collator per thread, since QCollator
// is not reentrant, made again when the default locale changes.
//
//   halvern_ui::compareNames("alpha", "Beta");   // < 0
#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

#include <memory>
#include <string_view>

namespace halvern_ui {

// <0, 0, >0 as left orders before, the same as, after right.
[[nodiscard]] inline int compareNames(std::string_view left, std::string_view right) {
  struct Cached {
    QLocale locale;
    QCollator collator;
  };
  thread_local std::unique_ptr<Cached> cached;
  const QLocale locale;
  if (!cached || cached->locale != locale) {
    cached = std::make_unique<Cached>(Cached{locale, QCollator(locale)});
    cached->collator.setCaseSensitivity(Qt::CaseInsensitive);
  }
  return cached->collator.compare(QString::fromUtf8(left.data(), static_cast<qsizetype>(left.size())),
                          QString::fromUtf8(right.data(), static_cast<qsizetype>(right.size())));
}

}  // namespace halvern_ui
