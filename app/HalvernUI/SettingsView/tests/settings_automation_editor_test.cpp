// The rule editor: a new rule's fields, deleting by id, the signing menu's toggle and
// summary, the threshold field in a decimal-comma locale and with texts that are not
// finite numbers, the working copy against the saved list (load-if-empty, save order,
// the badge, a restart on the same defaults folder) and the list model's contract.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QUuid>

#include <cmath>
#include <limits>
#include <memory>

#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/settingsview/automation_editing.h"
#include "halvern/ui/settingsview/automation_editor_model.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "settings_view_test_support.h"
#include "test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::StateRig;
using Editor = AutomationEditorModel;

// Each call draws a new random id, so rules that look alike still count as different ones for
// deleteRule and for the id comparison after the restart. The event is anomaly and the action
// shell, unlike the lifecycle and shortcut of newAutomationRule, so a loaded rule cannot be
// mistaken for an added one.
AutomationRule editorRule(const QString& name, bool enabled = true) {
  return AutomationRule(QUuid::createUuid(), enabled, name, AutomationEvent::anomaly, QString(),
                        AutomationActionKind::shell, QStringLiteral("true"), {}, QString(),
                        QStringLiteral("cost-per-hour"), 0);
}

// The view model over a state and a settings store that share one defaults folder. The members are
// destroyed in reverse order: first the model, then the store, and last the rig with the state and
// defaults the other two point to. Keep that order when adding a member.
struct EditorRig {
  EditorRig() {
    // The store needs the rig's defaults and folder. The rig is declared first and so is complete
    // by the time this body runs.
    settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
  }
  Editor& editor() { return model.automationEditor(); }
  // Reads and writes go through data and setData with an index, as a view's delegate would make
  // them. set hands back setData's answer, which is how the tests see that a value was refused.
  QVariant at(int row, int role) { return editor().data(editor().index(row), role); }
  bool set(int row, const QVariant& value, int role) { return editor().setData(editor().index(row), value, role); }

  StateRig<> rig;
  std::unique_ptr<SettingsStore> settings;
  SettingsViewModel model;
};

// The defaults of a rule as the add button creates it: it is enabled from the start but has no
// action value yet.
TEST(SettingsAutomationRules, ANewRuleHoldsTheDefaults) {
  const AutomationRule a = newAutomationRule();
  const AutomationRule b = newAutomationRule();
  EXPECT_FALSE(a.id.isNull());
  // The ids have to differ because the editor deletes by id: two new rules with the same id would
  // go together.
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.name, QStringLiteral("New rule"));
  EXPECT_EQ(a.event, AutomationEvent::lifecycle);
  EXPECT_TRUE(a.titleContains.isEmpty());
  EXPECT_EQ(a.actionKind, AutomationActionKind::shortcut);
  EXPECT_TRUE(a.actionValue.isEmpty());
  EXPECT_TRUE(a.signingClasses.isEmpty());
  EXPECT_TRUE(a.remoteHostContains.isEmpty());
  // The metric is filled in although a lifecycle rule shows no budget fields. Changing the event
  // to agent-budget later then finds a valid metric, with no extra step.
  EXPECT_EQ(a.budgetMetric, QStringLiteral("cost-per-hour"));
  EXPECT_EQ(a.budgetThreshold, 0.0);
}

// A toggle appends a class that is absent and removes one that is present, so the stored order is
// the order of the clicks: other, then other and unsigned, then unsigned alone after the second
// click on other.
TEST(SettingsAutomationRules, SigningToggleAndSummary) {
  QStringList classes;
  toggleSigningClass(classes, SigningClass::other);
  toggleSigningClass(classes, SigningClass::unsignedCode);
  EXPECT_EQ(classes, (QStringList{"other", "unsigned"}));
  toggleSigningClass(classes, SigningClass::other);
  EXPECT_EQ(classes, (QStringList{"unsigned"}));
  // Only the first of a duplicated value goes.
  classes = {"adhoc", "unsigned", "adhoc"};
  // adhoc stands at positions 0 and 2. The toggle removes position 0 and leaves unsigned, adhoc,
  // so the class still counts as chosen until it is toggled once more.
  toggleSigningClass(classes, SigningClass::adhoc);
  EXPECT_EQ(classes, (QStringList{"unsigned", "adhoc"}));

  // The summary joins the titles of the known raw values in stored order and skips the unknown
  // ones. When nothing known remains, as with bogus alone, the text is the same as for an empty
  // list.
  const struct {
    QStringList classes;
    const char* summary;
  } cases[] = {
      {{}, "Any signing"},
      {{"unsigned", "apple"}, "Not from a package, Debian package"},
      {{"bogus"}, "Any signing"},
      {{"bogus", "other"}, "Other"},
      {{"mac_app_store"}, "App store"},  // kept from a stored rule, though not offered
      {{"Unsigned"}, "Any signing"},         // raw values compare exactly
  };
  for (const auto& c : cases) EXPECT_EQ(signingClassSummary(c.classes), QString::fromUtf8(c.summary)) << c.classes.join(u',').toStdString();
}

// The second argument of parseThresholdText is the value to fall back on. It comes back unchanged
// when the text gives no finite number in the given locale.
TEST(SettingsAutomationRules, ThresholdTextInTheLocaleAndRefusedTexts) {
  const QLocale german(QStringLiteral("de_DE"));
  const QLocale english(QStringLiteral("en_US"));
  EXPECT_EQ(parseThresholdText(u"1,5", 0, german), 1.5);
  // Spaces around the number are dropped before it is read, so a pasted value works.
  EXPECT_EQ(parseThresholdText(u" 2,25 ", 0, german), 2.25);
  EXPECT_EQ(parseThresholdText(u"1.5", 0, english), 1.5);
  EXPECT_EQ(thresholdText(1.5, german), QStringLiteral("1,5"));
  EXPECT_EQ(thresholdText(0.1, english), QStringLiteral("0.1")) << "the shortest form, not 0.10000000000000001";
  EXPECT_EQ(thresholdText(0, english), QStringLiteral("0"));
  // The fallback is 7.5 and not 0, so that a failed conversion that yields 0 would show. 1e999
  // lies beyond the largest double, about 1.8e308, and would become infinity; the last text has
  // its commas where English grouping does not allow them.
  for (const char16_t* text : {u"inf", u"-inf", u"nan", u"1e999", u"", u"abc", u"1,5,5"}) {
    EXPECT_EQ(parseThresholdText(text, 7.5, english), 7.5) << QString::fromUtf16(text).toStdString();
  }
}

// Each kind of change has to reach the view through its own signal. A reset would make the view
// rebuild its delegates and lose the focus and cursor of the field being typed in.
TEST(SettingsAutomationEditor, AddDeleteAndEditMoveRowsWithoutAReset) {
  EditorRig m;
  Editor& editor = m.editor();
  // In Fatal mode the tester aborts the program at the first breach of the model contract, such as
  // a row count that disagrees with the announced insertions. It checks along with every step
  // below.
  QAbstractItemModelTester tester(&editor, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&editor, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&editor, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&editor, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&editor, &QAbstractItemModel::dataChanged);

  editor.addRule();
  editor.addRule();
  editor.addRule();
  ASSERT_EQ(editor.count(), 3);
  EXPECT_EQ(m.at(0, Editor::NameRole), QStringLiteral("New rule"));
  EXPECT_EQ(m.at(0, Editor::EventRole), QStringLiteral("lifecycle"));
  // The placeholder follows the action kind, which is shortcut for a new rule.
  EXPECT_EQ(m.at(0, Editor::ValuePlaceholderRole), QStringLiteral("Shortcut name"));
  EXPECT_FALSE(m.at(0, Editor::SupportsConnectionRole).toBool());
  EXPECT_FALSE(m.at(0, Editor::SupportsBudgetRole).toBool());
  EXPECT_EQ(inserted.count(), 3);

  // Rows 0 and 2 share an id: both go, row 1 stays.
  auto rules = m.model.editingAutomationRules();
  // rules is a copy of the working list. Nothing below reaches the editor until the copy is handed
  // back with setEditingAutomationRules.
  rules[2].id = rules[0].id;
  rules[1].name = QStringLiteral("keep");
  m.model.setEditingAutomationRules(rules);
  // Replacing the whole list may reset the model, so the count starts again here. From this line
  // to the end of the test no delete, edit or toggle may reset it.
  resets.clear();
  editor.deleteRule(rules[0].id.toString());
  ASSERT_EQ(editor.count(), 1);
  EXPECT_EQ(m.at(0, Editor::NameRole), QStringLiteral("keep"));
  // Rows 0 and 2 are not adjacent, so they cannot go as one range: two removals are announced.
  // This spy has counted since the start of the test, so adding the rules and replacing the list
  // announced no removal.
  EXPECT_EQ(removed.count(), 2);
  // A text that is no id matches no row and leaves the list as it is.
  editor.deleteRule(QStringLiteral("not-a-uuid"));
  EXPECT_EQ(editor.count(), 1);

  // Edits: the row changes in place; the action's placeholder follows, the value stays.
  changed.clear();
  // The value is entered while the kind is still shortcut. The change to shell below must keep it,
  // as only the placeholder depends on the kind.
  ASSERT_TRUE(m.set(0, QStringLiteral("notify-send hi"), Editor::ActionValueRole));
  ASSERT_TRUE(m.set(0, QStringLiteral("shell"), Editor::ActionKindRole));
  EXPECT_EQ(m.at(0, Editor::ValuePlaceholderRole), QStringLiteral("shell command"));
  EXPECT_EQ(m.at(0, Editor::ActionValueRole), QStringLiteral("notify-send hi"));
  // setData compares with the exact raw value, so the capital S is enough for a refusal. The row
  // then keeps its kind.
  EXPECT_FALSE(m.set(0, QStringLiteral("Shell"), Editor::ActionKindRole)) << "not a raw value";
  EXPECT_FALSE(m.set(0, QStringLiteral("dollars"), Editor::BudgetMetricRole));
  EXPECT_EQ(resets.count(), 0);
  // At least two, one for each accepted edit. An edit may announce more than one change, so the
  // count is not fixed.
  EXPECT_GE(changed.count(), 2);

  // The signing menu through the model.
  ASSERT_TRUE(m.set(0, QStringLiteral("network-connection"), Editor::EventRole));
  // Whether the connection fields are shown follows from the event alone; the action set above
  // plays no part in it.
  EXPECT_TRUE(m.at(0, Editor::SupportsConnectionRole).toBool());
  EXPECT_EQ(m.at(0, Editor::SigningSummaryRole), QStringLiteral("Any signing"));
  editor.toggleSigningClass(0, QStringLiteral("other"));
  editor.toggleSigningClass(0, QStringLiteral("unsigned"));
  // An unknown raw value is ignored and not stored, as the two entries checked below show.
  editor.toggleSigningClass(0, QStringLiteral("bogus"));
  EXPECT_EQ(m.at(0, Editor::SigningSummaryRole), QStringLiteral("Other, Not from a package"));
  EXPECT_EQ(m.at(0, Editor::SigningClassesRole).toStringList(), QStringList({"other", "unsigned"}));
  EXPECT_EQ(resets.count(), 0);
}

// A refused text has two sides: the stored number must stay as it was, and the field must stop
// showing what was typed.
TEST(SettingsAutomationEditor, TheThresholdFieldKeepsItsValueForATextThatIsNotFinite) {
  EditorRig m;
  m.editor().addRule();
  // The budget fields belong to the agent-budget event; a new rule starts on lifecycle, which does
  // not support them.
  ASSERT_TRUE(m.set(0, QStringLiteral("agent-budget"), Editor::EventRole));
  EXPECT_TRUE(m.at(0, Editor::SupportsBudgetRole).toBool());
  EXPECT_EQ(m.at(0, Editor::BudgetMetricRole), QStringLiteral("cost-per-hour"));
  // The text is written in the system's locale, the one the field uses, so the test also holds on
  // a machine where 2.5 is typed as 2,5.
  const QString typed = QLocale::system().toString(2.5, 'g', QLocale::FloatingPointShortest);
  ASSERT_TRUE(m.set(0, typed, Editor::ThresholdTextRole));
  EXPECT_EQ(m.at(0, Editor::BudgetThresholdRole).toDouble(), 2.5);
  for (const char* text : {"inf", "nan", "1e999"}) {
    // A new spy for each text, so that the count below belongs to one attempt.
    QSignalSpy changed(&m.editor(), &QAbstractItemModel::dataChanged);
    m.set(0, QString::fromUtf8(text), Editor::ThresholdTextRole);
    EXPECT_EQ(m.at(0, Editor::BudgetThresholdRole).toDouble(), 2.5) << text;
    EXPECT_EQ(m.at(0, Editor::ThresholdTextRole), typed) << "the field shows the kept value again";
    // The change is announced although the number is the same. Without the signal the field would
    // have no cause to read its text again and would go on showing the refused one.
    EXPECT_EQ(changed.count(), 1);
  }
  // The numeric role has the same guard as the text role, so a caller that skips the text cannot
  // bring in an infinity either.
  m.set(0, std::numeric_limits<double>::infinity(), Editor::BudgetThresholdRole);
  EXPECT_EQ(m.at(0, Editor::BudgetThresholdRole).toDouble(), 2.5);

  // So the list always stores, and a restart finds it.
  m.editor().save();
  // The stored list is read back from the defaults and not from the state, which would hold the
  // rule even if the write had failed.
  EXPECT_EQ(AutomationStore::load(*m.rig.defaults).size(), 1u);
}

// Two lists are in play: the saved one in the state and the editor's working copy. The badge
// counts the first, the rows show the second, and save copies the second over the first.
TEST(SettingsAutomationEditor, WorkingCopyAgainstTheSavedList) {
  EditorRig m;
  Editor& editor = m.editor();
  m.rig.state->updateAutomationRules({editorRule("a"), editorRule("b", false), editorRule("c")});
  // Of a, b and c only b is disabled, hence two. The working copy is still empty here, so the
  // number can come from the state alone.
  EXPECT_EQ(m.model.status(SettingsSection::automation).label, QStringLiteral("2 active"));

  editor.loadIfEmpty();
  ASSERT_EQ(editor.count(), 3);
  m.set(0, QStringLiteral("edited"), Editor::NameRole);
  // The saved list now has one rule while the working copy still has three. This makes the two
  // lists differ, so the checks below can tell which one was read.
  m.rig.state->updateAutomationRules({editorRule("x")});
  editor.loadIfEmpty();
  EXPECT_EQ(editor.count(), 3) << "edits survive another showing";
  EXPECT_EQ(m.at(0, Editor::NameRole), QStringLiteral("edited"));
  EXPECT_EQ(m.model.status(SettingsSection::automation).label, QStringLiteral("1 active")) << "the saved list counts";

  // Fields hidden by a change of event are saved with the rule.
  m.set(1, QStringLiteral("network-connection"), Editor::EventRole);
  // The signing class and the host are set while the event is network-connection. The change to
  // thermal below hides both fields but must not clear them; the reloaded rule is checked for
  // both.
  editor.toggleSigningClass(1, QStringLiteral("unsigned"));
  m.set(1, QStringLiteral("example.org"), Editor::RemoteHostContainsRole);
  m.set(1, QStringLiteral("thermal"), Editor::EventRole);

  // The state holds the new list before the defaults do: a handler on the change still
  // reads the old stored list.
  std::size_t storedWhenSignalled = 99;
  // The starting value 99 is the size of neither list, so a handler that never ran would show up.
  // The handler reads the defaults at the very moment of the signal.
  QObject::connect(m.rig.state.get(), &AppState::automationRulesChanged, m.rig.state.get(),
                   [&] { storedWhenSignalled = AutomationStore::load(*m.rig.defaults).size(); });
  editor.save();
  // One rule, the x from above, is still stored when the signal arrives. A handler that wants the
  // new rules therefore has to ask the state and not the defaults.
  EXPECT_EQ(storedWhenSignalled, 1u);
  ASSERT_EQ(m.rig.state->automationRules().size(), 3u);
  EXPECT_EQ(editor.count(), 3) << "the working copy stays";
  // edited and c are enabled and b is not, so the badge moves from 1 to 2 once the three rules are
  // saved.
  EXPECT_EQ(m.model.status(SettingsSection::automation).label, QStringLiteral("2 active"));

  // A new state on the same defaults folder loads the saved list.
  const auto reloaded = AutomationStore::load(*m.rig.defaults);
  ASSERT_EQ(reloaded.size(), 3u);
  EXPECT_EQ(reloaded[0].name, QStringLiteral("edited"));
  EXPECT_EQ(reloaded[1].event, AutomationEvent::thermal);
  EXPECT_EQ(reloaded[1].signingClasses, QStringList{QStringLiteral("unsigned")});
  EXPECT_EQ(reloaded[1].remoteHostContains, QStringLiteral("example.org"));
  EXPECT_FALSE(reloaded[1].enabled);
  halvern_ui::testing::FakePermissions permissions;
  // The second state uses the same defaults but borrows the rig's clock and scheduler, so both
  // states follow the time the test sets. It is declared after the permissions it refers to and is
  // thus destroyed before them.
  AppStateEnvironment environment = halvern_ui::testing::realEngineEnvironment(*m.rig.defaults);
  environment.clock = &m.rig.clock;
  environment.scheduler = &m.rig.scheduler;
  AppState restarted(*m.rig.bridge, permissions, std::move(environment));
  ASSERT_EQ(restarted.automationRules().size(), 3u);
  // The ids survive the round trip through the defaults, so a rule can still be deleted by its id
  // after a restart.
  EXPECT_EQ(restarted.automationRules()[0].id, m.model.editingAutomationRules()[0].id);

  // Deleting everything unsaved: the next showing brings the saved rules back.
  for (const auto& rule : std::vector<AutomationRule>(m.model.editingAutomationRules())) {
    // The loop runs over its own copy of the rules, because each deleteRule takes a row out of the
    // list the copy was made from.
    editor.deleteRule(rule.id.toString());
  }
  EXPECT_EQ(editor.count(), 0);
  // loadIfEmpty goes by the row count alone. A list emptied by hand looks like one not yet loaded,
  // so removing the last rule takes effect only if it is saved before the next showing.
  editor.loadIfEmpty();
  EXPECT_EQ(editor.count(), 3);
}

}  // namespace
}  // namespace halvern_ui::settingsview
