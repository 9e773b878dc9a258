// The panel model's share of the executed actions: the result card of the selected pid,
// the recent actions and the one-click restore of a lowered priority.
#include <QUuid>

#include <chrono>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/operatorpanel/process_action_results.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/processactions/analysis_bookkeeping.h"
#include "operator_texts.h"

namespace halvern_ui {

namespace {

using operator_texts::operatorText;

QVariantMap resultLineData(const ActionResultLine& line) {
  return {{QStringLiteral("symbol"), operatorText(line.symbol)},
          {QStringLiteral("colour"), static_cast<int>(line.colour)},
          {QStringLiteral("text"), operatorText(line.text)}};
}

// An absent line is an empty map; the view hides it.
QVariantMap optionalResultLineData(const std::optional<ActionResultLine>& line) {
  return line ? resultLineData(*line) : QVariantMap{};
}

QString restoreShapeName(RestoreOffer::Shape shape) {
  switch (shape) {
    case RestoreOffer::Shape::nothing: return QStringLiteral("nothing");
    case RestoreOffer::Shape::button: return QStringLiteral("button");
    case RestoreOffer::Shape::blocked: return QStringLiteral("blocked");
  }
  return {};
}

QVariantMap resultCardData(const ActionResultCardRows& card) {
  QVariantList targets;
  for (const auto& row : card.targets) {
    targets.push_back(QVariantMap{{QStringLiteral("pid"), static_cast<qint64>(row.pid)},
                                  {QStringLiteral("label"), operatorText(row.label)},
                                  {QStringLiteral("detail"), operatorText(row.detail)},
                                  {QStringLiteral("metadata"), operatorText(row.metadata)}});
  }
  QVariantList followUps;
  for (const auto& line : card.followUps) followUps.push_back(resultLineData(line));
  QVariantMap command;
  if (const auto& result = card.commandResult) {
    command = {{QStringLiteral("exitStatus"), operatorText(result->exitStatus)},
               {QStringLiteral("executed"), operatorText(result->executed)},
               {QStringLiteral("stderrLine"), optionalResultLineData(result->stderrLine)},
               {QStringLiteral("stdout"), operatorText(result->stdoutText.value_or(std::string()))}};
  }
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("detail"), operatorText(card.detail)},
          {QStringLiteral("outcome"), resultLineData(card.outcome)},
          {QStringLiteral("verification"), optionalResultLineData(card.verification)},
          {QStringLiteral("actionId"), operatorText(card.actionId.value_or(std::string()))},
          {QStringLiteral("helper"), optionalResultLineData(card.helper)},
          {QStringLiteral("hasCommandResult"), card.commandResult.has_value()},
          {QStringLiteral("commandResult"), command},
          {QStringLiteral("command"), operatorText(card.command)},
          {QStringLiteral("targets"), targets},
          {QStringLiteral("moreTargets"), operatorText(card.moreTargets.value_or(std::string()))},
          {QStringLiteral("followUps"), followUps},
          {QStringLiteral("restore"), QVariantMap{{QStringLiteral("shape"), restoreShapeName(card.restore.shape)},
                                                  {QStringLiteral("text"), operatorText(card.restore.text)}}}};
}

}  // namespace

QVariantMap ProcessOperatorPanelModel::actionResultData() const {
  const auto& reports = state_.processActionController().processActionReports();
  const auto report = selectedPID_ ? reports.find(*selectedPID_) : reports.end();
  if (report == reports.end()) return {{QStringLiteral("shown"), false}};
  return resultCardData(actionResultCard(report->second));
}

QVariantMap ProcessOperatorPanelModel::actionHistoryData() const {
  QVariantList rows;
  for (const auto& row : actionHistoryRows(state_.processActionController().processActionHistory(),
                                           state_.clock().realtime())) {
    rows.push_back(QVariantMap{{QStringLiteral("id"), operatorText(row.id)},
                               {QStringLiteral("symbol"), operatorText(row.symbol)},
                               {QStringLiteral("colour"), static_cast<int>(row.colour)},
                               {QStringLiteral("action"), operatorText(row.action)},
                               {QStringLiteral("shortId"), operatorText(row.shortId.value_or(std::string()))},
                               {QStringLiteral("targets"), operatorText(row.targets)},
                               {QStringLiteral("verification"), operatorText(row.verification.value_or(std::string()))},
                               {QStringLiteral("age"), operatorText(row.age)}});
  }
  return {{QStringLiteral("rows"), rows}, {QStringLiteral("emptyText"), operatorText(kActionHistoryEmptyText)}};
}

void ProcessOperatorPanelModel::restorePriority() {
  if (!selectedPID_) return;
  auto& controller = state_.processActionController();
  const auto found = controller.processActionReports().find(*selectedPID_);
  if (found == controller.processActionReports().end()) return;
  // A copy: the run removes the target's report as it starts.
  const ProcessActionReportModel report = found->second;
  const RestoreOffer offer = restoreOffer(report);
  if (offer.shape != RestoreOffer::Shape::button) return;
  // One run per pid at a time; a second press while it runs sends nothing.
  if (state_.entityAnalysisIsLoading(processAnalysisSubject(offer.target), EntityAnalysisKind::processAction)) return;
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const auto now = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(state_.clock().realtime()));
  executingAction_ = ProcessActionSubmission{offer.target, ProcessActionKind::normalPriority, id, now};
  controller.runProcessAction(offer.target, ProcessActionKind::normalPriority,
                              restoreReason(offer.niceValue, report.actionId), id, *report.targetIdentities,
                              offer.niceValue, false);
  Q_EMIT changed();
}

}  // namespace halvern_ui
