// The Monitor tab's overview cards and header counts, as the view model hands them to QML.
#include <QList>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "text_support.h"

namespace halvern_ui {

using mainlist_detail::qText;

std::vector<MonitorMetricCardDescriptor> MainListViewModel::metricCardDescriptors() const {
  // An empty history stands in when there is no app state, so the cards can still be built from
  // the snapshot alone.
  static const SnapshotList kNoHistory;
  return monitorMetricCardDescriptors(snapshot(), state_ ? state_->historySnapshots() : kNoHistory);
}

// Without a settings store the cards fall back to top placement with no card focused.
// metricCardsLayoutMap uses the same two fallbacks and must keep doing so, or the layout would be
// computed for a different set of cards than this returns.
std::vector<MonitorMetricCardDescriptor> MainListViewModel::visibleMetricCards() const {
  const auto placement = settings_ ? settings_->monitorMetricCardPlacement() : MonitorMetricCardPlacement::top;
  const auto focus = settings_ ? settings_->monitorMetricCardFocus() : MonitorMetricCardFocus::all;
  return visibleMonitorMetricCards(metricCardDescriptors(), placement, focus);
}

QVariantList MainListViewModel::metricCards() const {
  const auto focus = settings_ ? settings_->monitorMetricCardFocus() : MonitorMetricCardFocus::all;
  QVariantList out;
  // The loop keeps the returned temporary vector alive until it ends, so card stays a valid
  // reference throughout the body.
  for (const auto& card : visibleMetricCards()) {
    const auto pin = monitorMetricPinButton(card, focus);
    // The samples are copied into a QList<qreal>, a sequence type QML can read from a QVariant.
    QList<qreal> samples(card.samples.begin(), card.samples.end());
    // The enums QML only displays travel as names, but sampleFormat travels as an integer because
    // QML hands it back to formatMetricSample, which casts it to the enum again.
    out.push_back(QVariantMap{
        {"id", rawValue(card.id)},
        {"title", qText(card.title)},
        {"value", qText(card.value)},
        {"subtitle", qText(card.subtitle)},
        {"samples", QVariant::fromValue(samples)},
        {"style", qText(trendMetricStyleName(card.style))},
        {"appearance", qText(valueAppearanceName(card.valueAppearance))},
        {"sampleFormat", static_cast<int>(card.sampleValueFormatter.format)},
        {"pinned", pin.pinned},
        {"pinSymbol", qText(pin.symbol)},
        {"pinHelp", qText(pin.helpText)},
        {"pinLabel", qText(pin.accessibilityLabel)},
    });
  }
  return out;
}

QVariantMap MainListViewModel::metricCardsLayoutMap() const {
  const auto placement = settings_ ? settings_->monitorMetricCardPlacement() : MonitorMetricCardPlacement::top;
  const auto focus = settings_ ? settings_->monitorMetricCardFocus() : MonitorMetricCardFocus::all;
  // The layout needs only how many cards are visible, so the count comes from placement and focus
  // without building any card or reading the history.
  const auto layout = monitorMetricCardsLayout(placement, focus, visibleMonitorMetricCardCount(placement, focus));
  return {{"arrangement", qText(arrangementName(layout.arrangement))},
          {"cardMinHeight", layout.cardMinHeight},
          {"pinsAllowed", layout.pinsAllowed},
          {"spacing", layout.spacing},
          {"minimumColumnWidth", layout.minimumColumnWidth},
          {"maximumColumnWidth", layout.maximumColumnWidth}};
}

// Counts processes, not rows. Flat mode passes the leaders and the process entities to the free
// function together. Grouped mode counts the leaders alone and then adds each group's own total:
// leaders worth 4 and groups of 3 and 5 give 12. The qualified calls are needed because this
// member hides the free function of the same name.
std::int64_t MainListViewModel::visibleProcessCount() const {
  if (listMode_ == ListMode::flat) {
    return halvern_ui::visibleProcessCount(burdenLeaderEntityList(), allProcessEntities(), {}, listMode_);
  }
  // The groups are summed in place: copying them would copy every member's snapshot.
  std::int64_t count = halvern_ui::visibleProcessCount(burdenLeaderEntityList(), {}, {}, listMode_);
  for (const EntityGroup* group : allProcessGroups()) count += group->processCount;
  return count;
}

QString MainListViewModel::headerRowsText() const {
  return qText(monitorHeaderRowsText(visibleEntityIDs().size(), listMode_));
}

QString MainListViewModel::headerProcessText() const { return qText(monitorHeaderProcessText(visibleProcessCount())); }

void MainListViewModel::toggleMetricPin(const QString& cardID) {
  const auto card = fromRawValue<MonitorMetricCardFocus>(cardID);
  // An unknown id is ignored, and so is "all": it is a focus value but names no single card that
  // could be pinned.
  if (!settings_ || !card || *card == MonitorMetricCardFocus::all) return;
  MonitorMetricCardDescriptor pinned;
  // Only the id is filled in. The next focus comes from the same function that builds the pin
  // button in metricCards, so the click and the button's label follow one rule.
  pinned.id = *card;
  settings_->setMonitorMetricCardFocus(monitorMetricPinButton(pinned, settings_->monitorMetricCardFocus()).nextFocus);
}

QString MainListViewModel::formatMetricSample(int sampleFormat, double sample) const {
  // The integer comes from QML, so it is checked before the cast. The upper bound relies on bytes
  // being the last enumerator: a format added after it would return an empty string here until the
  // bound moves.
  if (sampleFormat < 0 || sampleFormat > static_cast<int>(MonitorSampleFormat::bytes)) return {};
  return qText(MonitorSampleFormatter{static_cast<MonitorSampleFormat>(sampleFormat)}(sample));
}

QVariantMap MainListViewModel::metricGridColumns(double width) const {
  const auto columns = monitorGridColumns(width, MonitorMetricCardsLayout{});
  return {{"count", columns.count}, {"width", columns.width}};
}

}  // namespace halvern_ui
