// halvern/ui/common/choice_table.h
//
// One constant table per choice list: each case with its stored raw value and its
// caption, in the order the list offers them. Raw values are matched exactly.
//
//   constexpr std::array<ChoiceRow<Tier>, 2> kRows{{{Tier::a, u"a", u"A"}, {Tier::b, u"b", u"B"}}};
//   QString raw = staticText(rowOf(kRows, Tier::b).raw);    // "b"
//   std::optional<Tier> tier = choiceNamed(kRows, u"a");    // Tier::a
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace halvern_ui {

template <class Choice>
struct ChoiceRow {
  Choice choice;
  std::u16string_view raw;
  std::u16string_view label;  // empty for the lists without captions
};

// A QString over the static text, without a copy.
inline QString staticText(std::u16string_view text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                              static_cast<qsizetype>(text.size()));
}

// The row of a declared case; every case has one.
template <class Choice, std::size_t N>
const ChoiceRow<Choice>& rowOf(const std::array<ChoiceRow<Choice>, N>& rows, Choice choice) {
  for (const auto& row : rows) {
    if (row.choice == choice) return row;
  }
  return rows.front();
}

// The case whose raw value is exactly text.
template <class Choice, std::size_t N>
std::optional<Choice> choiceNamed(const std::array<ChoiceRow<Choice>, N>& rows, QStringView text) {
  for (const auto& row : rows) {
    if (text == QStringView(row.raw.data(), static_cast<qsizetype>(row.raw.size()))) return row.choice;
  }
  return std::nullopt;
}

// The cases in table order.
template <class Choice, std::size_t N>
constexpr std::array<Choice, N> casesOf(const std::array<ChoiceRow<Choice>, N>& rows) {
  std::array<Choice, N> cases{};
  for (std::size_t i = 0; i < N; ++i) cases[i] = rows[i].choice;
  return cases;
}

}  // namespace halvern_ui
