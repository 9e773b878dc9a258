// halvern/ui/common/name_order.h
//
// Names in the user's order: the system locale's collation, ignoring letter case. One
// collator per thread, since QCollator is not reentrant.
//
//   halvern_ui::compareNames("alpha", "Beta");   // < 0
#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

#include <string_view>

namespace halvern_ui {

// <0, 0, >0 as left orders before, the same as, after right.
[[nodiscard]] inline int compareNames(std::string_view left, std::string_view right) {
  thread_local QCollator collator = [] {
    QCollator made(QLocale::system());
    made.setCaseSensitivity(Qt::CaseInsensitive);
    return made;
  }();
  return collator.compare(QString::fromUtf8(left.data(), static_cast<qsizetype>(left.size())),
                          QString::fromUtf8(right.data(), static_cast<qsizetype>(right.size())));
}

}  // namespace halvern_ui
