/*
 * Serves the operator panel's sections to the interface as variant maps and runs its holder
 * lookups. Connections and reputation are copied from the panel's entity and kept here, while
 * inspection, open resources and samples are looked up in AppState by the selected pid at each
 * read. The getters build their maps afresh, so a change signal is what tells a view to read
 * again. Lookups go the other way: a typed query or a clicked resource is checked, the error text
 * is updated, and AppState is asked to run the search.
 */
#include "halvern/ui/operatorpanel/operator_panel_sections_model.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariantList>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/operatorpanel/operator_panel_sections.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"

namespace halvern_ui {

namespace {

QString sectionText(const std::string& text) { return QString::fromStdString(text); }

// The names are what the interface receives in place of the enum's numbers, so renaming one
// changes what a view has to match. A value outside the enum gives a null string.
QString sectionToneName(SectionTone tone) {
  switch (tone) {
    case SectionTone::secondary: return QStringLiteral("secondary");
    case SectionTone::warning: return QStringLiteral("warning");
    case SectionTone::error: return QStringLiteral("error");
    case SectionTone::ready: return QStringLiteral("ready");
    case SectionTone::orange: return QStringLiteral("orange");
  }
  return {};
}

// A list of title and value pairs keeps the order of the cells; a single map keyed by title would
// sort them.
QVariantList sectionMetricsData(const std::vector<SectionMetric>& metrics) {
  QVariantList out;
  for (const auto& metric : metrics) {
    out.push_back(QVariantMap{{QStringLiteral("title"), sectionText(metric.title)},
                              {QStringLiteral("value"), sectionText(metric.value)}});
  }
  return out;
}

QVariantMap sectionLineData(const SectionStatusLine& line) {
  return {{QStringLiteral("symbol"), sectionText(line.symbol)},
          {QStringLiteral("tone"), sectionToneName(line.tone)},
          {QStringLiteral("text"), sectionText(line.text)}};
}

QVariantList sectionLinesData(const std::vector<SectionStatusLine>& lines) {
  QVariantList out;
  for (const auto& line : lines) out.push_back(sectionLineData(line));
  return out;
}

// An absent block becomes a map with no keys, and there is no "shown" flag as in the top-level
// maps. A present block has all six keys, with a null string where it has no monospace text.
QVariantMap sectionBlockData(const std::optional<SectionBlock>& block) {
  if (!block) return {};
  return {{QStringLiteral("title"), sectionText(block->title)},
          {QStringLiteral("detail"), sectionText(block->detail)},
          {QStringLiteral("cells"), sectionMetricsData(block->cells)},
          {QStringLiteral("extraMetrics"), sectionMetricsData(block->extraMetrics)},
          {QStringLiteral("lines"), sectionLinesData(block->lines)},
          {QStringLiteral("monospace"), block->monospace ? sectionText(*block->monospace) : QString()}};
}

QVariantMap environmentData(const EnvironmentSection& section) {
  QVariantList variables;
  for (const auto& variable : section.variables) {
    variables.push_back(QVariantMap{{QStringLiteral("key"), sectionText(variable.key)},
                                    {QStringLiteral("value"), sectionText(variable.value)}});
  }
  // Any mode other than group and note is sent as "nothing".
  const char* mode = section.mode == EnvironmentSection::Mode::group  ? "group"
                     : section.mode == EnvironmentSection::Mode::note ? "note"
                                                                      : "nothing";
  return {{QStringLiteral("mode"), QString::fromLatin1(mode)},
          {QStringLiteral("detail"), sectionText(section.detail)},
          {QStringLiteral("variables"), variables},
          {QStringLiteral("note"), section.note ? sectionLineData(*section.note) : QVariantMap{}}};
}

// All libraries are passed on without a row limit. The injected flag travels beside the tone, so a
// view need not infer it from the warning color.
QVariantMap librariesData(const std::optional<LibrarySection>& section) {
  if (!section) return {};
  QVariantList rows;
  for (const auto& row : section->rows) {
    rows.push_back(QVariantMap{{QStringLiteral("symbol"), sectionText(row.symbol)},
                               {QStringLiteral("tone"), sectionToneName(row.tone)},
                               {QStringLiteral("name"), sectionText(row.name)},
                               {QStringLiteral("path"), sectionText(row.path)},
                               {QStringLiteral("injected"), row.injected}});
  }
  return {{QStringLiteral("detail"), sectionText(section->detail)}, {QStringLiteral("rows"), rows}};
}

// isPort decides which field is read; the other one is just filler from holderLookupRequest or
// pivotDecision.
void startHolderLookup(AppState& state, const HolderLookup& lookup) {
  state.runResourceHolders(lookup.isPort ? AppState::ResourceHolderQuery::port(lookup.port)
                                         : AppState::ResourceHolderQuery::file(lookup.path));
}

}  // namespace

// The state and the panel are held by reference and must outlive this object. The default opener
// hands a link to the desktop and drops the result.
OperatorPanelSectionsModel::OperatorPanelSectionsModel(AppState& state, ProcessOperatorPanelModel& panel,
                                                               QObject* parent)
    : QObject(parent), state_(state), panel_(panel), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  connect(&panel_, &ProcessOperatorPanelModel::entityChanged, this, &OperatorPanelSectionsModel::takeEntity);
  // Three getters pick their report by the selected pid, so a new selection changes all of them
  // even though no report in the state has changed.
  const auto pidReports = [this] {
    Q_EMIT inspectionChanged();
    Q_EMIT openResourcesChanged();
    Q_EMIT sampleChanged();
  };
  connect(&panel_, &ProcessOperatorPanelModel::selectedPidChanged, this, pidReports);
  connect(&state_, &AppState::processInspectionsChanged, this, &OperatorPanelSectionsModel::inspectionChanged);
  connect(&state_, &AppState::processOpenResourcesChanged, this, &OperatorPanelSectionsModel::openResourcesChanged);
  // openResources applies the panel's filters when it is read, so a filter change must announce
  // new rows although the report is the same.
  connect(&panel_, &ProcessOperatorPanelModel::openResourceFiltersChanged, this,
          &OperatorPanelSectionsModel::openResourcesChanged);
  connect(&state_, &AppState::processSamplesChanged, this, &OperatorPanelSectionsModel::sampleChanged);
  // holders() chooses its shape from the loading flag, the error and the report together, so a
  // change in any of the three raises the same signal.
  connect(&state_, &AppState::resourceHoldersChanged, this, &OperatorPanelSectionsModel::holdersChanged);
  connect(&state_, &AppState::resourceHoldersIsLoadingChanged, this, &OperatorPanelSectionsModel::holdersChanged);
  connect(&state_, &AppState::resourceHoldersErrorChanged, this, &OperatorPanelSectionsModel::holdersChanged);
  // Rechecks the query only while an error is on display, so the message follows the edits or goes
  // away. A first error does not appear during typing; it takes runHolderLookup to raise it.
  connect(&panel_, &ProcessOperatorPanelModel::filtersChanged, this, [this] {
    if (holderQueryError_.isEmpty()) return;
    // The namespace prefix selects the free function, whatever the class itself declares under
    // that name.
    const auto error = halvern_ui::holderQueryError(panel_.holderQuery().toStdString(), panel_.holderQueryIsPort());
    setHolderQueryError(error ? sectionText(error->message) : QString());
  });
  // Picks up the entity the panel already has; the connection above reports later changes only.
  takeEntity();
}

// An empty string means no error. Setting the same text again is silent, so repeated checks of an
// unchanged fault do not make views refresh.
void OperatorPanelSectionsModel::setHolderQueryError(const QString& error) {
  if (error == holderQueryError_) return;
  holderQueryError_ = error;
  Q_EMIT holderQueryErrorChanged();
}

// Connections and reputation are compared separately, and each signals only if it differs, so an
// entity update that touches neither causes no redraw here. With no entity both become empty,
// which clears the sections of the previous one.
void OperatorPanelSectionsModel::takeEntity() {
  const auto& entity = panel_.entity();
  auto connections = entity ? entity->network_connections : decltype(connections_){};
  if (connections != connections_) {
    // The member is replaced before the signal, because a directly connected view may call the
    // getter from within it and must find the new data.
    connections_ = std::move(connections);
    Q_EMIT networkConnectionsChanged();
  }
  auto reputation = entity ? entity->binary_reputation : decltype(reputation_){};
  if (reputation != reputation_) {
    reputation_ = std::move(reputation);
    Q_EMIT reputationChanged();
  }
}

// With no connections, "shown" is the only key, so a view must test it before reading the others.
// The "more" text is a null string when no row was cut.
QVariantMap OperatorPanelSectionsModel::networkConnections() const {
  if (connections_.empty()) return {{QStringLiteral("shown"), false}};
  const auto section = connectionRows(connections_);
  QVariantList rows;
  for (const auto& row : section.rows) {
    rows.push_back(QVariantMap{{QStringLiteral("protocol"), sectionText(row.protocol)},
                               {QStringLiteral("endpoint"), sectionText(row.endpoint)},
                               {QStringLiteral("state"), sectionText(row.state)}});
  }
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("detail"), sectionText(section.detail)},
          {QStringLiteral("rows"), rows},
          {QStringLiteral("more"), section.more ? sectionText(*section.more) : QString()}};
}

// Status is an empty map for a clean verdict, and link is a null string when the permalink did not
// pass isReputationLink.
QVariantMap OperatorPanelSectionsModel::reputation() const {
  if (!reputation_) return {{QStringLiteral("shown"), false}};
  const auto section = reputationSection(*reputation_);
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("verdict"), sectionText(section.verdict)},
          {QStringLiteral("cells"), sectionMetricsData(section.cells)},
          {QStringLiteral("status"), section.status ? sectionLineData(*section.status) : QVariantMap{}},
          {QStringLiteral("link"), section.link ? sectionText(*section.link) : QString()}};
}

QVariantMap OperatorPanelSectionsModel::inspection() const {
  const auto& pid = panel_.selectedPID();
  // No selected pid gives the end iterator, so the next test covers both no selection and no
  // report for that pid. It compares iterators from separate calls, which requires the accessor to
  // return the same container each time and not a copy.
  const auto found = pid ? state_.processInspections().find(*pid) : state_.processInspections().end();
  if (found == state_.processInspections().end()) return {{QStringLiteral("shown"), false}};
  const auto content = inspectionContent(found->second);
  QStringList capabilities;
  // Absent capabilities become an empty list, so the view cannot tell the two apart. value_or
  // returns a temporary, which the range-for keeps alive for the whole loop.
  for (const auto& capability : content.capabilities.value_or(std::vector<std::string>{})) {
    capabilities.push_back(sectionText(capability));
  }
  // Reading *pid is valid here, since an entry can be found only when a pid is selected.
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("pid"), static_cast<qint64>(*pid)},
          {QStringLiteral("detail"), sectionText(content.detail)},
          {QStringLiteral("cells"), sectionMetricsData(content.cells)},
          {QStringLiteral("commandLine"), content.commandLine ? sectionText(*content.commandLine) : QString()},
          {QStringLiteral("bundle"), sectionBlockData(content.bundle)},
          {QStringLiteral("signature"), sectionBlockData(content.signature)},
          {QStringLiteral("capabilities"), capabilities},
          {QStringLiteral("startup"), sectionBlockData(content.startup)},
          {QStringLiteral("environment"), environmentData(content.environment)},
          {QStringLiteral("libraries"), librariesData(content.libraries)},
          {QStringLiteral("safetyNotes"), sectionLinesData(content.safetyNotes)}};
}

QVariantMap OperatorPanelSectionsModel::openResources() const {
  const auto& pid = panel_.selectedPID();
  const auto found = pid ? state_.processOpenResources().find(*pid) : state_.processOpenResources().end();
  if (found == state_.processOpenResources().end()) return {{QStringLiteral("shown"), false}};
  const auto& report = found->second;
  // The filter runs over the full report before the row limit is applied, so a match far down the
  // list can still appear.
  const auto kept =
      filteredOpenResources(report, panel_.openResourceFilter().toStdString(), panel_.openResourceTypeFilter());
  QVariantList rows;
  for (std::size_t i = 0; i < kept.size() && i < kOpenResourceRowLimit; ++i) {
    const auto& resource = kept[i];
    // resourceType stays as reported, whereas type reads "socket" for every socket.
    rows.push_back(QVariantMap{{QStringLiteral("id"), sectionText(resource.id())},
                               {QStringLiteral("fd"), sectionText(resource.fd)},
                               {QStringLiteral("resourceType"), sectionText(resource.resourceType)},
                               {QStringLiteral("type"), resource.isSocket ? QStringLiteral("socket")
                                                                          : sectionText(resource.resourceType)},
                               {QStringLiteral("name"), sectionText(resource.name)},
                               {QStringLiteral("isSocket"), resource.isSocket},
                               {QStringLiteral("help"), sectionText(pivotHelp(resource))}});
  }
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("pid"), static_cast<qint64>(*pid)},
          {QStringLiteral("header"), sectionText(openResourcesHeader(report))},
          {QStringLiteral("rows"), rows}};
}

// The order of the tests sets the precedence: loading hides an earlier error or report, and an
// error hides a report. The shape key names which of the four cases applies and so which other
// keys exist.
QVariantMap OperatorPanelSectionsModel::holders() const {
  if (state_.resourceHoldersIsLoading()) return {{QStringLiteral("shape"), QStringLiteral("loading")}};
  if (const auto& error = state_.resourceHoldersError()) {
    return {{QStringLiteral("shape"), QStringLiteral("error")}, {QStringLiteral("error"), sectionText(*error)}};
  }
  const auto& report = state_.resourceHolders();
  if (!report) return {{QStringLiteral("shape"), QStringLiteral("nothing")}};
  QVariantList rows;
  // The rows are cut at the limit, but the summary still gives the report's full holder count.
  for (std::size_t i = 0; i < report->holders.size() && i < kHolderRowLimit; ++i) {
    const auto& holder = report->holders[i];
    // The pid is ready-made text here, such as "pid 412", unlike the numeric pid in the maps of
    // the other sections.
    rows.push_back(QVariantMap{{QStringLiteral("id"), sectionText(holder.id())},
                               {QStringLiteral("command"), sectionText(holder.command)},
                               {QStringLiteral("pid"), QStringLiteral("pid %1").arg(holder.pid)},
                               {QStringLiteral("user"), sectionText(holder.user)},
                               {QStringLiteral("name"), sectionText(holder.name)}});
  }
  return {{QStringLiteral("shape"), QStringLiteral("report")},
          {QStringLiteral("summary"), sectionText(holderSummary(*report))},
          {QStringLiteral("rows"), rows}};
}

QVariantMap OperatorPanelSectionsModel::sample() const {
  const auto& pid = panel_.selectedPID();
  const auto found = pid ? state_.processSamples().find(*pid) : state_.processSamples().end();
  if (found == state_.processSamples().end()) return {{QStringLiteral("shown"), false}};
  const auto& report = found->second;
  QVariantList stacks;
  // Takes the first stacks in the order of the report; nothing is sorted here, so that order
  // decides which ones are dropped.
  for (std::size_t i = 0; i < report.topStacks.size() && i < kSampleStackLimit; ++i) {
    const auto& stack = report.topStacks[i];
    QStringList frames;
    for (const auto& frame : stack.topFrames) frames.push_back(sectionText(frame));
    stacks.push_back(QVariantMap{{QStringLiteral("id"), sectionText(stack.id())},
                                 {QStringLiteral("threadLabel"), sectionText(stack.threadLabel)},
                                 {QStringLiteral("queueLabel"), sectionText(stack.queueLabel.value_or(std::string()))},
                                 {QStringLiteral("sampleCount"), stack.sampleCount},
                                 {QStringLiteral("topFrames"), frames},
                                 {QStringLiteral("classification"), sectionText(stack.classification)}});
  }
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("pid"), static_cast<qint64>(*pid)},
          {QStringLiteral("header"), sectionText(sampleHeader(report))},
          {QStringLiteral("summary"), sectionText(report.summary)},
          {QStringLiteral("stacks"), stacks}};
}

// The error is set on every run, which also clears an old message once the query is valid. Both
// checks use the same text and mode, so an error and a lookup never come from one run. A blank
// query or a lone colon gives neither.
void OperatorPanelSectionsModel::runHolderLookup() {
  const std::string query = panel_.holderQuery().toStdString();
  const auto error = halvern_ui::holderQueryError(query, panel_.holderQueryIsPort());
  setHolderQueryError(error ? sectionText(error->message) : QString());
  const auto lookup = holderLookupRequest(query, panel_.holderQueryIsPort());
  if (lookup) startHolderLookup(state_, *lookup);
}

// Rebuilds a resource from a row's values so that pivotDecision can judge it as it would one from
// the report. The panel's mode and query are then filled in, so the field shows what was searched
// for.
void OperatorPanelSectionsModel::pivotToHolders(const QString& name, const QString& resourceType,
                                                    bool isSocket) {
  ProcessOpenResourceModel resource;
  resource.name = name.toStdString();
  resource.resourceType = resourceType.toStdString();
  resource.isSocket = isSocket;
  const auto decision = pivotDecision(resource);
  // Each setter may set off the recheck connected in the constructor, which can meet the new mode
  // with the old query. The error is therefore cleared after both, which drops whatever that
  // recheck found.
  panel_.setHolderQueryIsPort(decision.isPort);
  panel_.setHolderQuery(sectionText(decision.query));
  // A socket without a usable port only fills the field, and says nothing of it.
  setHolderQueryError(QString());
  // Starts from the decision itself and does not parse the field again, so a file name is searched
  // exactly as listed, without trimming.
  if (decision.lookup) startHolderLookup(state_, *decision.lookup);
}

// The address arrives as an argument, so it is tested again here even though reputation() gives
// out only links that passed. The result true means the link was handed to the opener, not that a
// page opened.
bool OperatorPanelSectionsModel::openReputationLink(const QString& url) {
  if (!isReputationLink(url.toStdString()) || !opener_) return false;
  // Parsed in the same strict mode as the test, so what is opened is read the same way as what was
  // checked.
  opener_(QUrl(url, QUrl::StrictMode));
  return true;
}

}  // namespace halvern_ui
