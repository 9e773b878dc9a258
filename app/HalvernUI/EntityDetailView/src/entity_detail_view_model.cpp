/*
 * Holds what the detail pane shows: the entity, its seeds, the selected section and the local and
 * handed-in operator requests, offered to QML as plain maps and lists. New data enters through
 * setInputs, which stores it, signals, and then updates the operator panel. The summary and
 * analysis models listen to entityChanged and read back through this object, so members must be
 * settled before that signal. User choices enter through the section setters and
 * raiseLocalOperatorRequest. The effective request is not stored but worked out from the two
 * requests when asked for.
 */
#include "halvern/ui/entitydetail/entity_detail_view_model.h"

#include <QMetaEnum>

#include <chrono>
#include <cmath>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"
#include "halvern/ui/entitydetail/entity_summary_sections_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/operatorpanel/operator_request.h"

namespace halvern_ui {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Only a preview carries an action, so previewedAction() is dereferenced in that case alone. Its
// name follows the colon; the other operations are a single word.
QString operationText(const ProcessOperatorQuickOperation& operation) {
  switch (operation.operationCase()) {
    case ProcessOperatorQuickOperation::Case::previewAction:
      return QStringLiteral("previewAction:") + qtText(operation.previewedAction()->rawValue());
    case ProcessOperatorQuickOperation::Case::inspect: return QStringLiteral("inspect");
    case ProcessOperatorQuickOperation::Case::resources: return QStringLiteral("resources");
    case ProcessOperatorQuickOperation::Case::sample: return QStringLiteral("sample");
  }
  return {};
}

// Empty for no request, so QML can test `request.id`.
QVariantMap requestData(const std::optional<ProcessOperatorRequest>& request) {
  if (!request) return {};
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(request->createdAt.time_since_epoch()).count();
  // The pid is widened to 64 signed bits, so one above 2147483647 does not turn negative on the
  // way to QML.
  return {{QStringLiteral("id"), request->id.toString(QUuid::WithoutBraces)},
          {QStringLiteral("createdAtMillis"), static_cast<qint64>(millis)},
          {QStringLiteral("pid"), static_cast<qint64>(request->pid)},
          {QStringLiteral("operation"), operationText(request->operation)}};
}

}  // namespace

// Needs DetailBlock to be known to Qt's meta-object system. A value without a key gives an empty
// name.
QString blockName(DetailBlock block) {
  return QString::fromLatin1(QMetaEnum::fromType<DetailBlock>().valueToKey(static_cast<int>(block)));
}

// A null clock means the system clock, and settings may be null. The three child models have this
// object as parent, which deletes them with it. The panes are set in the body and not in the
// initialiser list, because setPane calls straight back into this object for its entity, settings
// and state.
EntityDetailViewModel::EntityDetailViewModel(AppState& state, SettingsStore* settings,
                                             const halvern_platform::Clock* clock, QObject* parent)
    : QObject(parent),
      state_(state),
      settings_(settings),
      clock_(clock != nullptr ? *clock : halvern_platform::system_clock()),
      operatorPanel_(new ProcessOperatorPanelModel(state, this)),
      summary_(new EntitySummarySectionsModel(this)),
      analysis_(new EntityAnalysisSectionsModel(this)) {
  summary_->setPane(this);
  analysis_->setPane(this);
}

QObject* EntityDetailViewModel::operatorPanelObject() const { return operatorPanel_; }
QObject* EntityDetailViewModel::summaryObject() const { return summary_; }
QObject* EntityDetailViewModel::analysisObject() const { return analysis_; }

// Takes over one snapshot's worth of input. What is compared later has to be read before the
// members are overwritten, and the signals go out only after entity, seeds, request and section
// agree with one another.
void EntityDetailViewModel::setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                                      std::optional<std::vector<halvern_bindings::EntitySnapshot>> seeds,
                                      std::optional<ProcessOperatorRequest> handedIn) {
  // Compares the ids, and also whether there is an entity at all, which tells no entity from one
  // with an empty id. A newer snapshot of the same entity is not new, so the chosen section
  // survives it.
  const bool newEntity = (entity ? entity->entity_id : std::string()) != (entity_ ? entity_->entity_id : std::string()) ||
                         entity.has_value() != entity_.has_value();
  const auto before = effectiveOperatorRequest();
  const auto blocks = [this] {
    return entity_ ? sectionBlocks(selected_, *entity_) : std::vector<DetailSectionBlock>{};
  };
  const auto blocksBefore = blocks();
  entity_ = std::move(entity);
  // Seeds that were passed in are used as they are, even an empty list. Without them the entity is
  // its own single seed, and with no entity there are none.
  if (seeds) {
    seeds_ = std::move(*seeds);
  } else if (entity_) {
    seeds_ = {*entity_};
  } else {
    seeds_.clear();
  }
  handedIn_ = std::move(handedIn);
  // The reset loads nothing: only a change the user makes does.
  if (newEntity && selected_ != EntityDetailSection::summary) {
    selected_ = EntityDetailSection::summary;
    Q_EMIT selectedSectionChanged();
  }
  // Sent on every call, even for the same id, since the values inside the entity may have moved.
  // The child models drop what has not changed by their own comparisons.
  Q_EMIT entityChanged();
  // Every snapshot comes through here; the blocks' delegates are remade only when they differ.
  if (blocks() != blocksBefore) Q_EMIT sectionBlocksChanged();
  if (effectiveOperatorRequest() != before) Q_EMIT effectiveOperatorRequestChanged();
  // Comes last and without a comparison: the entity and seeds may differ although the request is
  // the same.
  operatorPanel_->setInputs(entity_, seeds_, effectiveOperatorRequest());
}

SettingsStore* EntityDetailViewModel::settings() const { return settings_.data(); }

// Emits nothing here. The summary model looks up the store again at the next entityChanged and
// moves its connections then.
void EntityDetailViewModel::setSettings(SettingsStore* settings) { settings_ = settings; }

QString EntityDetailViewModel::entityId() const {
  return entity_ ? QString::fromStdString(entity_->entity_id) : QString();
}

QString EntityDetailViewModel::displayName() const {
  return entity_ ? QString::fromStdString(entity_->display_name) : QString();
}

bool EntityDetailViewModel::hasSnoozeMenu() const { return entity_ && halvern_ui::hasSnoozeMenu(*entity_); }

// Colours go out as the integer values of their enums, so the reader has to map them by the same
// numbering.
QVariantList EntityDetailViewModel::alertRowsData() const {
  QVariantList rows;
  if (!entity_) return rows;
  for (const auto& row : alertRows(*entity_)) {
    rows.push_back(QVariantMap{{QStringLiteral("symbol"), QString::fromStdString(row.symbol)},
                               {QStringLiteral("symbolColour"), static_cast<int>(row.symbolColor)},
                               {QStringLiteral("text"), QString::fromStdString(row.text)},
                               {QStringLiteral("backgroundColour"), static_cast<int>(row.background.colour)},
                               {QStringLiteral("backgroundOpacity"), row.background.opacity}});
  }
  return rows;
}

// The value is the raw name that selectSection takes back; the title is only for display.
QVariantList EntityDetailViewModel::sectionsData() const {
  QVariantList sections;
  for (const auto section : allEntityDetailSections()) {
    sections.push_back(QVariantMap{{QStringLiteral("value"), qtText(rawValue(section))},
                                   {QStringLiteral("title"), qtText(title(section))}});
  }
  return sections;
}

QVariantList EntityDetailViewModel::sectionBlocksData() const {
  QVariantList blocks;
  if (!entity_) return blocks;
  for (const auto& block : sectionBlocks(selected_, *entity_)) {
    blocks.push_back(QVariantMap{{QStringLiteral("title"), QString::fromStdString(block.title)},
                                 {QStringLiteral("block"), static_cast<int>(block.block)},
                                 {QStringLiteral("name"), blockName(block.block)}});
  }
  return blocks;
}

// The block list follows the section, so both signals are sent. The load comes after them and only
// when there is an entity; without one the section is still remembered. setInputs writes selected_
// directly so that its reset does not reach this load.
void EntityDetailViewModel::setSelectedSection(EntityDetailSection section) {
  if (section == selected_) return;
  selected_ = section;
  Q_EMIT selectedSectionChanged();
  Q_EMIT sectionBlocksChanged();
  if (entity_ && sectionLoadsStaticAnalysis(section)) state_.loadEntityStaticAnalysis(entity_->entity_id, false);
}

QString EntityDetailViewModel::selectedSectionRaw() const { return qtText(rawValue(selected_)); }

// An unknown name is ignored and the current section stays.
void EntityDetailViewModel::selectSection(const QString& raw) {
  if (const auto section = entityDetailSectionFromRawValue(raw.toStdString())) setSelectedSection(*section);
}

std::optional<ProcessOperatorRequest> EntityDetailViewModel::effectiveOperatorRequest() const {
  return halvern_ui::effectiveOperatorRequest(local_, handedIn_);
}

QVariantMap EntityDetailViewModel::localOperatorRequestData() const { return requestData(local_); }

QVariantMap EntityDetailViewModel::effectiveOperatorRequestData() const { return requestData(effectiveOperatorRequest()); }

// Replaces the former local request with one stamped by clock_. It takes effect unless the
// handed-in request has a later time.
void EntityDetailViewModel::raiseLocalOperatorRequest(std::uint32_t pid, ProcessOperatorQuickOperation operation,
                                                      const std::optional<CapturedProcess>& target) {
  const auto before = effectiveOperatorRequest();
  local_ = makeOperatorRequest(pid, operation, clock_);
  // The captured process is attached only if it is the one asked for: a target with pid 412 is
  // dropped from a request for pid 415, which then goes on without a target.
  if (target && target->pid == pid) local_->target = target;
  Q_EMIT localOperatorRequestChanged();
  // The local request may change while the effective one does not, when a later handed-in request
  // still outranks it.
  if (effectiveOperatorRequest() != before) Q_EMIT effectiveOperatorRequestChanged();
  operatorPanel_->setInputs(entity_, seeds_, effectiveOperatorRequest());
}

// The guard covers both dereferences below: it is false without an entity and without a bundle id.
void EntityDetailViewModel::snooze(double hours) {
  if (!hasSnoozeMenu()) return;
  state_.snoozeNotifications(*entity_->bundle_id, entity_->display_name, hours);
}

}  // namespace halvern_ui
