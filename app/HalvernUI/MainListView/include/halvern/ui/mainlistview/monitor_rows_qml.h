// halvern/ui/mainlistview/monitor_rows_qml.h
//
// MonitorRows, the QML singleton of Halvern.MainListView: the colour of a token in the
// current scheme, the header buttons' table and state, the rows' background opacity and
// the caption text, so the documents hold no rules of their own.
//
//   color: MonitorRows.colour(row.frictionColour, HalvernDesign.dark)
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvern_ui {

class MonitorRows : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit MonitorRows(QObject* parent = nullptr) : QObject(parent) {}

  // dark: the scheme, passed so bindings follow a change of it.
  Q_INVOKABLE QColor colour(int token, bool dark, double opacity = 1.0) const;
  // {column, title, width, tooltip} of the six header buttons, in order.
  Q_INVOKABLE QVariantList headerColumns() const;
  // {active, indicator, next} of a column under a sort key's identifier.
  Q_INVOKABLE QVariantMap headerState(const QString& column, const QString& sortKey) const;
  Q_INVOKABLE double backgroundOpacity(double score, bool selected, bool hovered) const;
  Q_INVOKABLE QString eyebrow(const QString& text) const;
};

}  // namespace halvern_ui
