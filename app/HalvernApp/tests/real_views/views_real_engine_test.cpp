// Every tab, page and window of the program over this machine's real engine, as CI's
// machines have it (no battery, no sensors, no Tarnel, no SMART reading), with the window
// active on the test's X server: what each view shows keeps the rules of status_texts.h,
// a view claims the lead only for the entity first in its list with a friction above 0.0,
// and no view calls good a reading the engine's capability snapshot reports absent.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/settingsview/settings_capabilities.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "real_program.h"
#include "shown_texts.h"
#include "status_texts.h"

namespace halvern_app {
namespace {

using namespace std::chrono_literals;
using halvern_bindings::CapabilityState;
using halvern_bindings::EntitySnapshot;
using testing::ShownTexts;

// A real engine's first ticks in the sanitizer tree, on a machine busy with other suites.
constexpr auto kEngineCeiling = halvern_ui::testing::kConditionCeiling * 4;

// The window _NET_ACTIVE_WINDOW names on the test's display, or 0.
std::uint32_t activeWindow() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  std::uint32_t window = 0;
  if (xcb_connection_has_error(connection) == 0) {
    const char name[] = "_NET_ACTIVE_WINDOW";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (atom != nullptr && atom->atom != XCB_NONE) {
      auto* property = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      if (property != nullptr && xcb_get_property_value_length(property) >= 4) {
        std::memcpy(&window, xcb_get_property_value(property), 4);
      }
      std::free(property);
    }
    std::free(atom);
  }
  xcb_disconnect(connection);
  return window;
}

QQuickItem* itemNamed(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = itemNamed(child, name)) return found;
  }
  return nullptr;
}

QQuickItem* rootOf(QQuickWindow* window) {
  QQuickItem* root = window->contentItem();
  while (root->parentItem() != nullptr) root = root->parentItem();
  return root;
}

const char* stateName(CapabilityState state) {
  switch (state) {
    case CapabilityState::Unknown: return "unknown";
    case CapabilityState::Granted: return "granted";
    case CapabilityState::Denied: return "denied";
    case CapabilityState::Requested: return "requested";
    case CapabilityState::Unavailable: return "unavailable";
  }
  return "?";
}

// A colour a status badge uses for a good state.
bool isGreen(const QColor& color) {
  const QColor hsv = color.toHsv();
  return color.alphaF() > 0.3 && hsv.hsvSaturationF() > 0.35 && hsv.valueF() > 0.3 && hsv.hsvHueF() * 360 >= 85 &&
         hsv.hsvHueF() * 360 <= 165;
}

// One view as it was shown: its texts (with each label and value read as one) and what
// its items say on request. The items themselves go with the view.
struct ShownView {
  QString name;
  QStringList plain;
  QStringList texts;
  QStringList onRequest;
  std::vector<std::pair<QString, QColor>> colored;
};

const EntitySnapshot* entityWithProcess(const halvern_bindings::SystemSnapshot& snapshot, pid_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == static_cast<std::uint32_t>(pid)) return &entity;
    }
  }
  return nullptr;
}

QString frictionShown(const EntitySnapshot& entity) { return QString::number(entity.friction.total_score, 'f', 1); }

// The entity first by friction, the Monitor list's sort, in the snapshot the view showed.
std::optional<std::string> frictionLeader(const halvern_bindings::SystemSnapshot& snapshot) {
  const EntitySnapshot* leader = nullptr;
  for (const auto& entity : snapshot.entities) {
    if (leader == nullptr || entity.friction.total_score > leader->friction.total_score) leader = &entity;
  }
  if (leader == nullptr) return std::nullopt;
  return leader->entity_id;
}

// The claims of a lead in a view: "X is the highest-ranked …", "X is first in the list …",
// "X is frontmost and currently highest …", and "Top friction" over a name. Each names the
// entity it is about: it must be first by friction, and a lead by friction needs a friction
// that reads above 0.0.
// The faults are keyed by the claim they are about.
using ClaimFaults = std::map<QString, std::vector<std::string>>;
// selected: the entity a detail pane shows, whose name may be another entity's too.
void checkLeadClaims(const QString& view, const ShownTexts& shown, const halvern_bindings::SystemSnapshot& snapshot,
                     const std::optional<std::string>& selected, ClaimFaults& faults) {
  const std::optional<std::string> leader = frictionLeader(snapshot);
  static const QRegularExpression claim(QStringLiteral("^(.+?) (is the highest|is frontmost and currently highest|is "
                                                       "first in the list)"));
  const auto first = leader ? std::ranges::find(snapshot.entities, *leader, &EntitySnapshot::entity_id)
                            : snapshot.entities.end();
  const auto named = [&](const QString& name) {
    const EntitySnapshot* entity = nullptr;
    if (selected) {
      const auto found = std::ranges::find(snapshot.entities, *selected, &EntitySnapshot::entity_id);
      if (found != snapshot.entities.end() && QString::fromStdString(found->display_name) == name) return &*found;
    }
    for (const auto& candidate : snapshot.entities) {
      if (QString::fromStdString(candidate.display_name) != name) continue;
      // Of the entities of one name, the leader if it is one of them.
      if (entity == nullptr || candidate.entity_id == leader) entity = &candidate;
    }
    return entity;
  };
  const auto check = [&](const QString& said, const EntitySnapshot& entity) {
    const std::string where = view.toStdString() + ": \"" + said.toStdString() + "\"";
    auto& claimFaults = faults[said];
    // Entities that read alike share the lead.
    if (first != snapshot.entities.end() && frictionShown(entity) != frictionShown(*first)) {
      claimFaults.push_back(where + " for friction " + frictionShown(entity).toStdString() + " while \"" +
                       first->display_name + "\" reads " + frictionShown(*first).toStdString() +
                       " and is first by friction");
    }
    if (said.contains(QStringLiteral("highest")) && frictionShown(entity) == u"0.0") {
      claimFaults.push_back(where + " beside its friction \"0.0\" (score " + std::to_string(entity.friction.total_score) +
                       ")");
    }
  };
  for (std::size_t at = 0; at < shown.texts.size(); ++at) {
    const QString& text = shown.texts[at].text;
    if (const auto match = claim.match(text); match.hasMatch()) {
      if (const EntitySnapshot* entity = named(match.captured(1))) check(text, *entity);
    }
    // The tray popup's and the HUD's "Top friction" with the name under it.
    if (text == u"Top friction" && at + 1 < shown.texts.size()) {
      if (const EntitySnapshot* entity = named(shown.texts[at + 1].text)) {
        check(text + ": " + shown.texts[at + 1].text, *entity);
      }
    }
  }
}

// A capability the engine reports not granted must not read good where the views name it:
// the row or card that holds its title shows neither a good word nor a green text.
// Returns how many such rows it read.
int checkAbsentReadings(const QString& view, const ShownTexts& shown, const halvern_bindings::SystemSnapshot& snapshot,
                        std::vector<std::string>& faults) {
  int rows = 0;
  for (const auto& capability : snapshot.capabilities) {
    if (capability.state == CapabilityState::Granted) continue;
    // Where the views name it: Settings and Diagnostics by its title, the Agents tab's
    // prompt by its adapter's.
    QStringList titles{halvern_ui::settingsview::capabilityTitle(capability.kind)};
    if (capability.kind == halvern_bindings::CapabilityKind::Tarnel) titles << QStringLiteral("ADAPTER");
    for (const auto& text : shown.texts) {
      if (!titles.contains(text.text)) continue;
      const QString& title = text.text;
      // The nearest ancestor holding the title and a few more texts: its row or card.
      const QQuickItem* row = text.item->parentItem();
      std::vector<testing::ShownText> under;
      for (int up = 0; row != nullptr && up < 4; ++up, row = row->parentItem()) {
        under = testing::textsUnder(shown, row);
        if (under.size() >= 2) break;
      }
      if (under.size() < 2 || under.size() > 10) continue;
      ++rows;
      for (const auto& other : under) {
        if (other.item == text.item) continue;
        if (testing::saysGood(other.text) || (isGreen(other.color) && testing::isStatusLabel(other.text))) {
          faults.push_back(view.toStdString() + ": \"" + title.toStdString() + "\" beside \"" +
                           other.text.toStdString() + "\"" + (isGreen(other.color) ? " in green" : "") +
                           " while the engine reports it " + stateName(capability.state) + " (\"" + capability.detail +
                           "\")");
        }
      }
    }
  }
  return rows;
}

// A label and the value beside it read as one ("Frontmost: Yes"): each text with the one
// after it in tree order, which lays out a row's texts in turn.
QStringList factTexts(const ShownTexts& shown) {
  QStringList out = shown.plain();
  for (std::size_t at = 0; at + 1 < shown.texts.size(); ++at) {
    out << shown.texts[at].text + QStringLiteral(": ") + shown.texts[at + 1].text;
  }
  return out;
}

// How a view is read.
struct CaptureHow {
  QQuickWindow* window = nullptr;  // none: the main window
  // After the engine's next snapshot; else as it shows now (a page within a view that the
  // last snapshot filled already, whose claims of a lead were read with it).
  bool fresh = true;
  // The entity a detail pane shows.
  std::optional<std::string> selected = std::nullopt;
};

// The program with its window up on the real engine, and the views visited one by one.
class ProgramViews {
 public:
  ProgramViews() : harness_(&program_.app->qmlEngine()) {}

  bool open() {
    program_.app->openMainWindow();
    window_ = program_.app->mainWindow();
    if (window_ == nullptr) return false;
    window_->resize(1280, 860);
    return harness_.settle(window_);
  }

  halvern_ui::AppState& state() { return program_.app->state(); }
  [[nodiscard]] QQuickWindow* window() const { return window_; }
  HalvernApplication& app() { return *program_.app; }
  halvern_ui::testing::ViewHarness& harness() { return harness_; }

  // Waits for the engine's next snapshot to reach the views.
  bool nextSnapshot() {
    const std::uint64_t seen = state().snapshot().sequence;
    return halvern_ui::testing::waitUntil([&] { return state().snapshot().sequence > seen; }, kEngineCeiling);
  }

  // The view as the person sees it once the engine has given it a fresh snapshot. The
  // rules that read the items (rows, colours) are checked at once: the items go with it.
  void capture(const QString& name, const CaptureHow& how = {}) {
    QQuickWindow* window = how.window != nullptr ? how.window : window_;
    const bool fresh = how.fresh;
    const halvern_bindings::SystemSnapshot before = state().snapshot();
    if (fresh) {
      EXPECT_TRUE(nextSnapshot()) << name.toStdString() << ": no new snapshot";
    }
    EXPECT_TRUE(harness_.settle(window)) << name.toStdString();
    const ShownTexts shown = testing::shownTexts(window);
    EXPECT_FALSE(shown.texts.empty()) << name.toStdString() << " shows nothing";
    ShownView view{name, shown.plain(), factTexts(shown), shown.onRequest, {}};
    for (const auto& text : shown.texts) view.colored.emplace_back(text.text, text.color);
    const auto& snapshot = state().snapshot();
    // A view may still show what the snapshot before gave it: a claim fails only if it
    // holds in neither.
    ClaimFaults now, earlier;
    if (fresh) {
      checkLeadClaims(name, shown, snapshot, how.selected, now);
      checkLeadClaims(name, shown, before, how.selected, earlier);
    }
    for (const auto& [claim, found] : now) {
      if (found.empty() || (earlier.contains(claim) && earlier[claim].empty())) continue;
      faults_.insert(faults_.end(), found.begin(), found.end());
    }
    absentRows_ += checkAbsentReadings(name, shown, snapshot, faults_);
    views_.push_back(std::move(view));
  }

  QObject* tabModel(const char* tab) {
    QQuickItem* item = itemNamed(rootOf(window_), QString::fromLatin1(tab));
    return item != nullptr ? item->property("model").value<QObject*>() : nullptr;
  }

  [[nodiscard]] const std::vector<ShownView>& views() const { return views_; }
  [[nodiscard]] const std::vector<std::string>& faults() const { return faults_; }
  // How many rows of capabilities the engine reports absent the views were read for.
  [[nodiscard]] int absentRows() const { return absentRows_; }

 private:
  testing::RealProgram program_;
  halvern_ui::testing::ViewHarness harness_;
  QQuickWindow* window_ = nullptr;
  std::vector<ShownView> views_;
  std::vector<std::string> faults_;
  int absentRows_ = 0;
};

// Each workspace tab with the keys of its pages, as its rail or picker offers them.
struct WorkspacePages {
  int tab;
  const char* item;
  std::vector<const char*> keys;
};
const std::vector<WorkspacePages>& workspacePages() {
  static const std::vector<WorkspacePages> pages = {
      {1, "activityTab", {"overview", "history", "timeline", "storage"}},
      {2, "agentsTab", {"tarnel", "aiAgents"}},
      {3, "systemTab", {"sensors", "persistence", "diagnostics", "fleet"}}};
  return pages;
}

// What each view showed, written out when HALVERN_SHOWN_TEXTS names a file: the texts to
// read when a rule fails, or to find the next one.
void writeViews(const std::vector<ShownView>& views, const std::string& variant) {
  const char* path = std::getenv("HALVERN_SHOWN_TEXTS");
  if (path == nullptr) return;
  std::ofstream out(std::string(path) + "." + variant + ".txt");
  for (const auto& view : views) {
    out << "=== " << view.name.toStdString() << "\n";
    for (const auto& [text, color] : view.colored) {
      out << "  " << text.toStdString() << "    [" << color.name().toStdString() << "]\n";
    }
    for (const auto& text : view.onRequest) out << "  (on request) " << text.toStdString() << "\n";
  }
}

struct Variant {
  const char* name;
  bool tarnelRunning;
};

class StatusTextsRealEngine : public ::testing::TestWithParam<Variant> {};

TEST_P(StatusTextsRealEngine, NoViewContradictsItselfAnotherOrTheEngine) {
  const Variant variant = GetParam();
  halvern_platform::testing::TempTree programs;
  // A quiet copy of sleep, and in one variant a copy named tarnel: the program a person
  // starts as Tarnel, with no socket of it anywhere.
  testing::DetachedProgram quiet(programs.at("quiet"), "sleep", testing::sleepProgram(), {"3600"});
  ASSERT_GT(quiet.pid(), 0);
  std::optional<testing::DetachedProgram> tarnel;
  if (variant.tarnelRunning) {
    tarnel.emplace(programs.at("tarnel"), "tarnel", testing::sleepProgram(), std::vector<std::string>{"3600"});
    ASSERT_GT(tarnel->pid(), 0);
  }

  ProgramViews program;
  ASSERT_TRUE(program.open());
  QQuickWindow* window = program.window();
  // The window is the active one, as when a person has just opened it.
  window->requestActivate();
  const auto ours = static_cast<std::uint32_t>(window->winId());
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return activeWindow() == ours; }, kEngineCeiling))
      << "the window never became active";
  ASSERT_TRUE(halvern_ui::testing::waitUntil(
      [&] {
        const auto& snapshot = program.state().snapshot();
        return entityWithProcess(snapshot, quiet.pid()) != nullptr &&
               (!tarnel || entityWithProcess(snapshot, tarnel->pid()) != nullptr);
      },
      kEngineCeiling))
      << "the test's programs never showed in the engine's entities";

  // The tabs as they open, then each workspace's pages.
  for (int tab = 0; tab < 5; ++tab) {
    window->setProperty("currentTab", tab);
    program.capture(QStringLiteral("tab %1").arg(tab));
  }
  for (const auto& pages : workspacePages()) {
    window->setProperty("currentTab", pages.tab);
    QObject* model = program.tabModel(pages.item);
    ASSERT_NE(model, nullptr) << pages.item;
    for (const char* key : pages.keys) {
      model->setProperty("selectedTab", QString::fromLatin1(key));
      program.capture(QStringLiteral("%1 / %2").arg(QString::fromLatin1(pages.item), QString::fromLatin1(key)));
    }
  }

  // The detail pane of the quiet sleep, of the list's first entity, of the frontmost
  // entities and of Tarnel.
  window->setProperty("currentTab", 0);
  QObject* monitor = program.tabModel("monitorTab");
  ASSERT_NE(monitor, nullptr);
  // Flat, so that each entity picked below is a row of its own: grouped, an entity under
  // another's group (this program under the one that started it) is no row, and the next
  // grouping result clears its selection while the pane is being read.
  monitor->setProperty("listMode", QStringLiteral("flat"));
  ASSERT_EQ(monitor->property("listMode").toString(), QStringLiteral("flat"));
  std::vector<std::pair<std::string, std::string>> selections;  // {why, entity id}
  const auto& snapshot = program.state().snapshot();
  for (const auto& [why, pid] : {std::pair<std::string, pid_t>{"the quiet sleep", quiet.pid()},
                                 {"tarnel", tarnel ? tarnel->pid() : -1}}) {
    if (const EntitySnapshot* entity = pid > 0 ? entityWithProcess(snapshot, pid) : nullptr) {
      selections.emplace_back(why, entity->entity_id);
    }
  }
  if (const auto leader = frictionLeader(snapshot)) selections.emplace_back("the first by friction", *leader);
  for (const auto& entity : snapshot.entities) {
    if (entity.metrics.is_foreground) selections.emplace_back("frontmost " + entity.display_name, entity.entity_id);
  }
  for (const auto& [why, id] : selections) {
    // A busy machine's leader may be a compiler run that has ended since: its pane is gone
    // with it, and there is nothing to read.
    const auto listed = [&] {
      return std::ranges::find(program.state().snapshot().entities, id, &EntitySnapshot::entity_id) !=
             program.state().snapshot().entities.end();
    };
    if (!listed()) continue;
    QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, QString::fromStdString(id)));
    const auto paneShown = [&] {
      QQuickItem* slot = itemNamed(rootOf(window), QStringLiteral("detailPanelSlot"));
      return slot != nullptr && slot->isVisible() && slot->opacity() == 1.0;
    };
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return paneShown() || !listed(); })) << why;
    if (!paneShown()) continue;
    const QString name = QStringLiteral("detail pane of %1 (%2)").arg(QString::fromStdString(why), QString::fromStdString(id));
    program.capture(name, {.selected = id});
    // Each section of the pane, as its picker offers them.
    QQuickItem* detail = itemNamed(rootOf(window), QStringLiteral("entityDetail"));
    // Gone with the pane should the entity end meanwhile.
    QPointer<QObject> pane = detail != nullptr ? detail->property("pane").value<QObject*>() : nullptr;
    if (pane == nullptr) {
      EXPECT_FALSE(listed()) << why << ": a listed entity's pane has no detail view";
      continue;
    }
    const QString first = pane->property("selectedSectionRaw").toString();
    for (const QVariant& section : pane->property("sections").toList()) {
      const QString value = section.toMap().value("value").toString();
      if (value == first) continue;
      if (pane.isNull()) break;
      QMetaObject::invokeMethod(pane.data(), "selectSection", Q_ARG(QString, value));
      program.capture(name + " / " + section.toMap().value("title").toString(), {.fresh = false, .selected = id});
    }
    if (!pane.isNull()) QMetaObject::invokeMethod(pane.data(), "selectSection", Q_ARG(QString, first));
  }
  QMetaObject::invokeMethod(monitor, "clearSelection");

  // Settings, each section.
  window->setProperty("currentTab", 4);
  QObject* settings = program.tabModel("settingsTab");
  ASSERT_NE(settings, nullptr);
  for (const QVariant& section : settings->property("sections").toList()) {
    const QString key = section.toMap().value("section").toString();
    settings->setProperty("selectedSection", key);
    program.capture(QStringLiteral("settings / ") + key);
  }

  // The tray's popup and the compact HUD.
  program.app().refreshMenuBarTitle(true);
  QQuickWindow* popup = program.harness().loadWindow(QUrl(QString::fromLatin1(kShellQmlFolder) + "MenuBarSummaryPopup.qml"),
                                                     {{"app", QVariant::fromValue(&program.app())}});
  ASSERT_NE(popup, nullptr);
  program.capture(QStringLiteral("the tray popup"), {.window = popup});
  popup->close();
  program.app().toggleCompactHud();
  ASSERT_NE(program.app().hudPanel(), nullptr);
  program.capture(QStringLiteral("the compact HUD"), {.window = program.app().hudPanel()->window()});
  program.app().toggleCompactHud();

  writeViews(program.views(), variant.name);
  // This machine grants Tarnel nothing: its rows at least were read.
  EXPECT_GT(program.absentRows(), 0) << "no view named a capability the engine reports absent";

  // The rules, view by view, then across the views of the one window.
  std::vector<std::string> faults = program.faults();
  std::vector<std::pair<QString, QStringList>> all;
  for (const auto& view : program.views()) {
    testing::checkPairs(testing::contradictingPairs(), view.name, view.texts, faults);
    testing::checkVocabulary(view.name, view.plain, faults);
    testing::checkVocabulary(view.name + " (accessible name or tool tip)", view.onRequest, faults);
    all.emplace_back(view.name, view.texts);
  }
  for (const auto& pair : testing::crossViewPairs()) {
    for (const auto& [saying, texts] : all) {
      const auto says = std::ranges::find_if(texts, [&](const QString& t) { return pair.says.matches(t); });
      if (says == texts.end()) continue;
      for (const auto& [denying, others] : all) {
        const auto denies = std::ranges::find_if(others, [&](const QString& t) { return pair.denies.matches(t); });
        if (denies == others.end()) continue;
        faults.push_back(saying.toStdString() + " says \"" + says->toStdString() + "\", " + denying.toStdString() +
                         " says \"" + denies->toStdString() + "\" (" + pair.why + ")");
      }
    }
  }
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  for (const auto& fault : faults) ADD_FAILURE() << fault;
  const QStringList warnings = program.harness().takeWarnings();
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnThisMachine, StatusTextsRealEngine,
                         ::testing::Values(Variant{"plain", false}, Variant{"tarnel_running", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvern_app
