// The integrations, AI clients, privacy and updates pages offscreen in the settings
// window at its smallest size (and tall, to see a whole page): applied, pending, blocked
// and failed integrations; the masked key field; the sign-up link through the desktop's
// URL handler; client rows in every state with outside text read literally; the privacy
// picker and both update states. Light and dark screenshots.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "halvern/ui/updates/updater_controller.h"
#include "settings_view_test_support.h"
#include "settings_window.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::richTexts;
using halvern_ui::testing::shownText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using State = LocalMcpClientRegistrationState;

// Text and TextEdit items, in any format.
constexpr halvern_ui::testing::TextQuery kAnyText{.plainOnly = false, .edits = true};

// Records the links the desktop was asked to open.
class LinkRecorder final : public QObject {
  Q_OBJECT
 public:
  // Links are kept in the order they arrive, so a test can check both how many were opened and
  // which.
  QList<QUrl> opened;
 public Q_SLOTS:
  // QDesktopServices calls this by the name "open" through the meta-object system, so it has to
  // stay a slot taking one QUrl; renaming it means changing the string given to setUrlHandler too.
  void open(const QUrl& url) { opened.push_back(url); }
};

// Member order matters here. The bus variable is set before the rig, settings and harness are
// built, and put back after they are gone. Destruction runs backwards, so the harness goes before
// the updater, settings and rig that were handed to the window.
struct PagesWindow {
  // No Secret Service: the pages read and write the keyring, never the user's own here.
  halvern_platform::testing::ScopedVariable bus{"DBUS_SESSION_BUS_ADDRESS",
                                                std::string("unix:path=/nonexistent/halvern-settings-test-bus")};
  // A non-null updates controller replaces the default one and must outlive this object. Gtest's
  // ASSERT macros can't be used in a constructor, so a failed load simply returns, and the tests
  // assert on model before they touch the page.
  explicit PagesWindow(QSize size = {1180, 700}, UpdaterController* updates = nullptr) {
    std::tie(window, view, model) =
        testing::loadSettingsWindow(harness, size, rig.state.get(), settings.get(), updates != nullptr ? updates : &updater);
    if (window == nullptr) return;
    harness.settle(window);
  }
  // The settle lets the view catch up with the new section, so lookups made right after this call
  // see that page's items.
  void open(const char* section) {
    model->setSelectedSection(QString::fromLatin1(section));
    harness.settle(window);
  }
  QQuickItem* text(const QString& value) { return shownText(window->contentItem(), value, kAnyText); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  // Finding an item and seeing it are separate questions: tests read properties through named(),
  // and use this one when visibility is the point.
  bool shownNamed(const QString& name) {
    QQuickItem* item = named(name);
    return isShown(item);
  }
  // Looks at the items present at the time of the call, so call it with the page under test open
  // and filled. A failure prints the offending texts joined by '|'.
  void expectPlainText() {
    // The style's own labels of buttons and prompts of fields are our fixed texts.
    const QStringList rich =
        richTexts(window->contentItem(), true, {"QQuickAbstractButton", "QQuickIconLabel", "QQuickTextField"});
    EXPECT_TRUE(rich.isEmpty()) << rich.join(u'|').toStdString();
  }

  StateRig<> rig;
  // Built from the rig's defaults and folder, so it must stay declared after the rig.
  std::unique_ptr<SettingsStore> settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  UpdaterController updater;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  SettingsViewModel* model = nullptr;
};

// One window passes through all four states in order, and each step starts from the settings the
// previous one left behind.
TEST(SettingsIntegrationsView, AppliedPendingBlockedAndFailed) {
  PagesWindow page({1180, 2000});
  ASSERT_NE(page.model, nullptr);
  page.open("integrations");
  for (const char* title : {"Integration endpoints", "Browser tabs", "Docker", "Verified helper", "Tarnel",
                            "Observability export", "Binary reputation", "Metrics export interval", "30s",
                            "Use a local /json or /json/list endpoint. Leave blank to disable browser attribution."}) {
    EXPECT_NE(page.text(QString::fromUtf8(title)), nullptr) << title;
  }
  // Nothing has been edited yet, so neither notice has a reason to appear.
  EXPECT_FALSE(page.shownNamed(QStringLiteral("pendingNotice")));
  EXPECT_FALSE(page.shownNamed(QStringLiteral("blockingNotice")));
  page.harness.screenshot(page.window, "settings-integrations-applied");

  // Pending: the interval moved.
  page.settings->setTelemetryExportIntervalSeconds(35);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shownNamed(QStringLiteral("pendingNotice")));
  EXPECT_NE(page.text(QStringLiteral("35s")), nullptr);
  page.harness.screenshot(page.window, "settings-integrations-pending");

  // Blocked: both buttons off, the notice and the field's error.
  page.settings->setTelemetryEnabled(true);
  page.settings->setTelemetryEndpoint(QStringLiteral("collector:4318"));
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shownNamed(QStringLiteral("blockingNotice")));
  EXPECT_FALSE(page.named(QStringLiteral("applyIntegrations"))->isEnabled());
  EXPECT_FALSE(page.named(QStringLiteral("sendTestMetrics"))->isEnabled());
  page.harness.screenshot(page.window, "settings-integrations-blocked");

  // Failed: the metrics check in orange, and a key that was not saved.
  page.settings->setTelemetryEndpoint(QStringLiteral("http://127.0.0.1:4318/v1/metrics"));
  // With no keyring to hold it, the typed key is reported unsaved.
  page.settings->setBinaryReputationEnabled(true);
  // The draft sits in the view model, apart from the stored settings, until Apply tries to save
  // it.
  page.model->setVirusTotalKeyDraft(QStringLiteral("vt-view-probe"));
  page.harness.settle(page.window);
  testing::clickCentre(page.window, page.named(QStringLiteral("applyIntegrations")));
  // The confirmation comes with the keyring's answer.
  EXPECT_TRUE(halvern_ui::testing::waitUntil([&] {
    return page.model->applyConfirmation() == SettingsViewModel::kIntegrationsAppliedKeyUnsaved.toString();
  }));
  page.harness.settle(page.window);
  EXPECT_NE(page.text(SettingsViewModel::kIntegrationsAppliedKeyUnsaved.toString()), nullptr);
  QQuickItem* keyError = page.text(SettingsViewModel::kKeyringError.toString());
  ASSERT_NE(keyError, nullptr);
  // Comparing with another item's colour instead of a fixed value keeps the check valid if the
  // theme's error colour changes.
  EXPECT_EQ(keyError->property("color").value<QColor>(),
            page.named(QStringLiteral("blockingNotice"))->property("color").value<QColor>());
  // "vt-view-probe" has 13 characters, so 13 marks also show that the typed key is still in the
  // field after the failed save.
  EXPECT_EQ(page.named(QStringLiteral("reputationKeyField"))->property("displayText").toString().size(), 13)
      << "masked, one mark a character";
  // The answer is scripted before the click, so the check finds it when it runs.
  page.rig.engine->answers.texts["verifyTelemetryExport"] = "HTTP status 500 from the collector";
  page.harness.settle(page.window);
  testing::clickCentre(page.window, page.named(QStringLiteral("sendTestMetrics")));
  // The check started by the click waits in the rig's scheduler; running it here makes the result
  // appear at a known moment.
  page.rig.scheduler.runDue();
  page.harness.settle(page.window);
  QQuickItem* line = page.text(QStringLiteral("Verification failed: HTTP status 500 from the collector"));
  ASSERT_NE(line, nullptr);
  // Orange: the warning colour, as the pending notice draws it.
  EXPECT_EQ(line->property("color").value<QColor>(),
            page.named(QStringLiteral("pendingNotice"))->property("color").value<QColor>());
  page.harness.screenshot(page.window, "settings-integrations-failed");
  page.expectPlainText();
}

TEST(SettingsIntegrationsView, TheKeyIsMaskedAndTheLinkGoesToTheDesktop) {
  PagesWindow page;
  ASSERT_NE(page.model, nullptr);
  // The switch is turned off and the draft set before the page opens, so the field has to pick up
  // both from existing state.
  page.settings->setBinaryReputationEnabled(false);
  page.model->setVirusTotalKeyDraft(QStringLiteral("vt-visible-probe"));
  page.open("integrations");
  QQuickItem* field = page.named(QStringLiteral("reputationKeyField"));
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->isEnabled()) << "off with the switch";
  // The text property keeps the real key while displayText is what gets drawn, so masking must
  // change the second and leave the first alone.
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("vt-visible-probe"));
  EXPECT_NE(field->property("displayText").toString(), QStringLiteral("vt-visible-probe"));
  // Catches partial masking: a display that hid just the last few characters would differ from the
  // key and pass the previous check, yet still contain "visible".
  EXPECT_FALSE(field->property("displayText").toString().contains(QStringLiteral("visible")));
  // Tested as a bit, since the field may carry other input hints as well. This one asks input
  // methods not to store what is typed.
  EXPECT_TRUE(field->property("inputMethodHints").toInt() & Qt::ImhSensitiveData);
  page.settings->setBinaryReputationEnabled(true);
  page.harness.settle(page.window);
  EXPECT_TRUE(field->isEnabled());

  // A focused field reports itself, and clearing the focus takes it away.
  QQuickItem* tarnel = page.named(QStringLiteral("field-tarnelEndpoint"));
  ASSERT_NE(tarnel, nullptr);
  // The model is read straight after this without a settle, so the field must report its focus at
  // once. The item name is the model's field name with "field-" in front.
  tarnel->forceActiveFocus();
  EXPECT_EQ(page.model->focusedField(), QStringLiteral("tarnelEndpoint"));
  // Focus is tied both ways: an empty name in the model must also take the focus from the item.
  page.model->setFocusedField(QString());
  EXPECT_FALSE(tarnel->hasActiveFocus());

  LinkRecorder recorder;
  // The handler is registered for the whole process and covers https links, so the test opens no
  // real browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
  QQuickItem* link = page.named(QStringLiteral("reputationSignUpLink"));
  ASSERT_NE(link, nullptr);
  // Emits the signal by name, so the link need not lie inside the small window as it would for a
  // mouse click.
  QMetaObject::invokeMethod(link, "clicked");
  // Unset before the assertions, because a failing ASSERT returns early and would leave the
  // handler pointing at a destroyed recorder.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(recorder.opened.size(), 1);
  EXPECT_EQ(recorder.opened.front(), QUrl(QStringLiteral("https://www.virustotal.com/gui/join-us")));
}

LocalMcpClientRegistrationStatus row(std::string id, std::string name, State state, bool installed, bool automatic,
                                     std::optional<std::string> snippet, std::optional<std::string> path) {
  LocalMcpClientRegistrationStatus status;
  status.id = std::move(id);
  status.displayName = std::move(name);
  status.state = state;
  status.isInstalled = installed;
  status.supportsAutomaticRegistration = automatic;
  status.manualSnippet = std::move(snippet);
  status.configPath = std::move(path);
  // Reads status.displayName because name has already been moved from. For "Codex" this gives
  // "Detail of Codex."
  status.detail = "Detail of " + status.displayName + ".";
  return status;
}

TEST(SettingsAiClientsView, RowsInEveryStateWithOutsideTextReadLiterally) {
  PagesWindow page({1180, 1200});
  ASSERT_NE(page.model, nullptr);
  auto odd = row("oddClient", "Odd <b>client</b>", State::Unavailable, true, false, std::nullopt, std::nullopt);
  // Replaces the detail made by row(), so both the name and the detail of this client carry
  // markup.
  odd.detail = "Its config reads <img src=x> and a <a href=\"https://x\">link</a>.";
  page.rig.state->localMcpController().setClientStatuses(
      {row("claudeDesktop", "Claude Desktop", State::Registered, true, true, std::nullopt,
           "/home/user/.config/Claude/claude_desktop_config.json"),
       row("claudeCli", "Claude CLI", State::AvailableForAutomaticRegistration, true, true, "claude mcp add …", std::nullopt),
       row("codex", "Codex", State::ManualConfigurationRequired, true, false, "[mcp_servers.halvern]",
           "/home/user/.codex/config.toml"),
       odd, row("chatgpt", "ChatGPT", State::NotInstalled, false, false, "{}", std::nullopt)},
      true);
  page.open("aiClients");
  EXPECT_NE(page.text(QStringLiteral("Local AI client MCP access")), nullptr);
  // One badge for each of the five rows, as every row is in a different state.
  for (const char* badge : {"Registered", "Available", "Manual", "Unavailable", "Not installed"}) {
    EXPECT_NE(page.text(QString::fromUtf8(badge)), nullptr) << badge;
  }
  // Returns whether Register and Copy are shown, in that order. The search starts at the client's
  // card because the button names repeat on every card. A missing card is reported with EXPECT, as
  // ASSERT can't be used in a lambda that returns a value.
  const auto buttons = [&](const char* id) {
    QQuickItem* card = page.named(QStringLiteral("client-") + QString::fromLatin1(id));
    EXPECT_NE(card, nullptr) << id;
    if (card == nullptr) return std::make_pair(false, false);
    QQuickItem* reg = findNamed(card, QStringLiteral("clientRegister"));
    QQuickItem* copy = findNamed(card, QStringLiteral("clientCopy"));
    return std::make_pair(isShown(reg), isShown(copy));
  };
  EXPECT_EQ(buttons("claudeDesktop"), std::make_pair(false, false));
  // Automatic registration and a snippet are both on offer, so both buttons show. The registered
  // client above has neither.
  EXPECT_EQ(buttons("claudeCli"), std::make_pair(true, true));
  EXPECT_EQ(buttons("codex"), std::make_pair(false, true));
  EXPECT_EQ(buttons("oddClient"), std::make_pair(false, false));
  // Not installed, but it has a snippet, so it can still be copied.
  EXPECT_EQ(buttons("chatgpt"), std::make_pair(false, true));
  // kAnyText matches rich items too, so this proves the characters are kept; expectPlainText below
  // proves they are not rendered as markup.
  EXPECT_NE(page.text(QStringLiteral("Its config reads <img src=x> and a <a href=\"https://x\">link</a>.")), nullptr);
  EXPECT_NE(page.text(QStringLiteral("Odd <b>client</b>")), nullptr);
  QQuickItem* path = page.text(QStringLiteral("/home/user/.codex/config.toml"));
  ASSERT_NE(path, nullptr);
  // The path can be selected for copying but not edited.
  EXPECT_TRUE(path->property("readOnly").toBool());
  EXPECT_TRUE(path->property("selectByMouse").toBool());
  page.expectPlainText();
  page.harness.screenshot(page.window, "settings-ai-clients");

  // The copy goes through the state: this home has no halvern-mcp, so its error moves there.
  testing::clickCentre(page.window, findNamed(page.named(QStringLiteral("client-chatgpt")), QStringLiteral("clientCopy")));
  // The row carries the snippet "{}", yet the copy fails, which shows that the state looks the
  // snippet up itself and doesn't take the row's text.
  EXPECT_EQ(page.rig.state->lastError(), std::optional<std::string>("No MCP config snippet is available for that client."));
}

TEST(SettingsPrivacyAndUpdatesView, ThePickerWritesTheTierAndBothUpdateStates) {
  PagesWindow page;
  ASSERT_NE(page.model, nullptr);
  page.open("privacy");
  EXPECT_NE(page.text(QStringLiteral("Export privacy")), nullptr);
  EXPECT_NE(page.text(QStringLiteral("Redacted")), nullptr);
  page.harness.screenshot(page.window, "settings-privacy");
  QQuickItem* picker = page.named(QStringLiteral("privacyPicker"));
  ASSERT_NE(picker, nullptr);
  // Searched inside the picker, since the section's status label uses the same word once the tier
  // changes.
  QQuickItem* full = shownText(picker, QStringLiteral("Full"), kAnyText);
  ASSERT_NE(full, nullptr);
  testing::clickCentre(page.window, full);
  // Read before any settle: the click itself must write the tier. The status label is checked
  // after the view has settled.
  EXPECT_EQ(page.settings->exportPrivacyTier(), ExportPrivacyTier::full);
  page.harness.settle(page.window);
  EXPECT_EQ(page.named(QStringLiteral("sectionStatus"))->property("label").toString(), QStringLiteral("Full"));

  page.open("updates");
  EXPECT_NE(page.text(QStringLiteral("Direct-download updates")), nullptr);
  EXPECT_NE(page.text(page.updater.statusMessage()), nullptr);
  // The window's own updater was given no feed or key, so there is nothing to check against.
  EXPECT_FALSE(page.named(QStringLiteral("checkForUpdates"))->isEnabled());
  page.harness.screenshot(page.window, "settings-updates-disabled");
  page.expectPlainText();
}

TEST(SettingsPrivacyAndUpdatesView, AConfiguredUpdaterIsReadyAndTheButtonChecksOnce) {
  // The controller gets the updater from a factory, so the test can't read it directly; the count
  // is kept in the test and reached by reference.
  struct CountingUpdater final : Updater {
    explicit CountingUpdater(int& checks) : checks(checks) {}
    void checkForUpdates() override { ++checks; }
    int& checks;
  };
  int checks = 0;
  // Declared after checks and before page, so the counter outlives the controller and the
  // controller outlives the window using it.
  UpdaterController release(R"({"HalvernUpdateFeedURL": "https://updates.example/feed.json",
                                "HalvernUpdatePublicKey": "MCowBQYDK2VwAyEA"})",
                            [&checks] { return std::make_unique<CountingUpdater>(checks); });
  PagesWindow page({1180, 700}, &release);
  ASSERT_NE(page.model, nullptr);
  page.open("updates");
  EXPECT_EQ(page.named(QStringLiteral("sectionStatus"))->property("label").toString(), QStringLiteral("Ready"));
  EXPECT_NE(page.text(release.statusMessage()), nullptr);
  QQuickItem* button = page.named(QStringLiteral("checkForUpdates"));
  // Asserted first, because a click on a disabled button would leave the count at 0 and hide the
  // real cause.
  ASSERT_TRUE(button->isEnabled());
  testing::clickCentre(page.window, button);
  // The count runs from construction, so a check started by merely opening the page would make it
  // 2 and fail here.
  EXPECT_EQ(checks, 1);
  page.harness.screenshot(page.window, "settings-updates-ready");
}

}  // namespace
}  // namespace halvern_ui::settingsview

#include "settings_pages_view_test.moc"
