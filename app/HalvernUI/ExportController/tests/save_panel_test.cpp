// The three exports through a save panel: the document first, the file once the panel
// answers, atomically and private; and the QML FileDialog that is the panel on Linux.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

#include "export_fixtures.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExportSavePanel, TheDocumentIsBuiltBeforeThePanelAndWrittenAfterIt) {
  ExportRig rig;
  // The panel holds its answer back until answerPending, which opens a gap between the request and
  // the reply in which the test can look at the state.
  rig.panel.deferred = true;
  rig.panel.answers.push_back(rig.at("snapshot.json"));
  // Three layers with different meanings: the outer optional is empty until the callback runs, the
  // inner one is empty after a cancel, and the status itself tells whether the write succeeded.
  std::optional<std::optional<ExportStatus>> outcome;
  rig.controller->exportSnapshot(ExportPrivacyTier::operatorMode, [&](auto status) { outcome = status; });
  // The engine has been asked although the panel has not answered, and no file exists yet.
  EXPECT_EQ(rig.engine->callsOf("exportSnapshotJson").size(), 1u);
  EXPECT_FALSE(fs::exists(rig.at("snapshot.json")));
  ASSERT_EQ(rig.panel.requests.size(), 1u);
  EXPECT_EQ(rig.panel.requests[0].defaultName, "halvern-snapshot.json");
  EXPECT_EQ(rig.panel.requests[0].nameFilters, std::vector<std::string>{"JSON (*.json)"});
  // What the engine says after the document was built does not reach the file.
  rig.engine->answers.texts["exportSnapshotJson"] = "{}";
  rig.panel.answerPending();
  // Tests the layers from the outside in, since each may be dereferenced only once the one around
  // it is known to be filled.
  ASSERT_TRUE(outcome && *outcome && **outcome);
  EXPECT_EQ(readFile(rig.at("snapshot.json")),
            ExportController::exportControlledJson(privateSnapshotText(), ExportPrivacyTier::operatorMode));
  // Read and write for the owner and nothing for anyone else, since an export can hold private
  // data.
  EXPECT_EQ(modeOf(rig.at("snapshot.json")), 0600u);
}

TEST(ExportSavePanel, EachExportItsDocument) {
  ExportRig rig;
  // The panel hands these out in the order of the exports below, so the two orders must be changed
  // together.
  rig.panel.answers = {rig.at("d.json"), rig.at("p.csv"), rig.at("full.json")};
  rig.controller->exportDiagnostics(ExportPrivacyTier::redacted, 1000);
  halvern_model::SystemSnapshot shown = privateSnapshot();
  // The table is made from the snapshot passed in, the one on show, and is compared with
  // snapshotCSV of that same object.
  rig.controller->exportSnapshotCSV(shown);
  rig.controller->exportSnapshot(ExportPrivacyTier::full);
  EXPECT_EQ(readFile(rig.at("d.json")),
            ExportController::exportControlledJson(privateEventsText(), ExportPrivacyTier::redacted));
  // The recorded argument is a variant, and std::get throws if the call was made with another
  // type. The query must carry the caller's limit of 1000 and also ask for persisted events.
  const auto query =
      std::get<halvern_bindings::DiagnosticsQuery>(rig.engine->callsOf("exportDiagnosticsQueryJson").at(0).arguments[0]);
  EXPECT_EQ(query, (halvern_bindings::DiagnosticsQuery{.limit = 1000, .include_persisted = true}));
  EXPECT_EQ(readFile(rig.at("p.csv")), ExportController::snapshotCSV(shown));
  EXPECT_EQ(rig.panel.requests.at(1).defaultName, "halvern-processes.csv");
  EXPECT_EQ(rig.panel.requests.at(1).nameFilters, std::vector<std::string>{"CSV (*.csv)"});
  EXPECT_EQ(rig.panel.requests.at(0).defaultName, "halvern-diagnostics.json");
  EXPECT_EQ(readFile(rig.at("full.json")), privateSnapshotText());
}

TEST(ExportSavePanel, RedactedDiagnosticsHideTheCommandsOfTheRunningProcesses) {
  for (const ExportPrivacyTier tier : {ExportPrivacyTier::redacted, ExportPrivacyTier::operatorMode}) {
    ExportRig rig;
    // Both engine answers are set although only diagnostics are exported: the snapshot supplies
    // the running processes whose commands the redacted tier has to find in the event messages.
    rig.engine->answers.texts["exportSnapshotJson"] = halvern_model::export_snapshot_json(commandSnapshot());
    rig.engine->answers.texts["exportDiagnosticsQueryJson"] = halvern_diagnostics::indented_json(commandEvents());
    rig.panel.answers = {rig.at("d.json")};
    rig.controller->exportDiagnostics(tier, 1000);
    const auto events = nlohmann::json::parse(readFile(rig.at("d.json")));
    // Stops here on a wrong count, because the checks below index up to events[3].
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["message"], "History write took 900 ms.");
    if (tier == ExportPrivacyTier::redacted) {
      // The last message is hidden whole, while the first, an ordinary sentence, survives at both
      // tiers; a filter that hid every message would fail on the first.
      EXPECT_EQ(events[3]["message"], "<redacted>");
    } else {
      EXPECT_EQ(events[3]["message"], commandEvents()[3].message);
    }
  }
}

TEST(ExportSavePanel, AnEngineTextThatIsNoDocumentIsWrittenOnlyAtTheFullTier) {
  const std::string text = "engine failure while writing tool16 --token=Hunter2";
  for (const ExportPrivacyTier tier :
       {ExportPrivacyTier::redacted, ExportPrivacyTier::operatorMode, ExportPrivacyTier::full}) {
    ExportRig rig;
    rig.engine->answers.texts["exportSnapshotJson"] = text;
    rig.engine->answers.texts["exportDiagnosticsQueryJson"] = text;
    // The first answer serves the snapshot and the second the diagnostics, matching the calls
    // below.
    rig.panel.answers = {rig.at("s.json"), rig.at("d.json")};
    rig.controller->exportSnapshot(tier);
    rig.controller->exportDiagnostics(tier, 10);
    for (const char* file : {"s.json", "d.json"}) {
      // At the two filtering tiers a file is still written, but it holds the fixed text and
      // nothing of the engine's.
      EXPECT_EQ(readFile(rig.at(file)),
                tier == ExportPrivacyTier::full ? text : std::string(ExportController::kUnfilterableDocument))
          << file;
    }
  }
}

TEST(ExportSavePanel, CancelWritesNothingAndAFailedWriteIsReported) {
  ExportRig rig;
  // An empty answer is a cancel; the second answer is a path whose folder does not exist, so the
  // write must fail.
  rig.panel.answers = {std::nullopt, rig.at("missing-folder/x.json")};
  std::vector<std::optional<ExportStatus>> outcomes;
  rig.controller->exportSnapshot(ExportPrivacyTier::full, [&](auto status) { outcomes.push_back(status); });
  rig.controller->exportSnapshot(ExportPrivacyTier::full, [&](auto status) { outcomes.push_back(status); });
  // Both callbacks have already run, as this panel answers at once unless deferred is set. The
  // count is asserted before the two outcomes are indexed.
  ASSERT_EQ(outcomes.size(), 2u);
  // A cancel arrives as an empty outcome, while the failed write arrives as a filled one holding
  // an error, so a caller can stay silent on the first and report the second.
  EXPECT_FALSE(outcomes[0]);
  ASSERT_TRUE(outcomes[1]);
  EXPECT_FALSE(*outcomes[1]);
  // The export must not create the folder to make its write succeed.
  EXPECT_FALSE(fs::exists(rig.at("missing-folder")));
}

TEST(ExportSavePanel, ReplacesAFileAndALinkWithoutFollowingIt) {
  ExportRig rig;
  rig.folder.write("old.json", "old");
  // Sets the wider mode explicitly, so that the 0600 expected later shows that the old file's mode
  // is not taken over, whatever the umask was.
  ASSERT_EQ(::chmod(rig.at("old.json").c_str(), 0644), 0);
  rig.folder.write("target.txt", "target");
  rig.folder.symlink("link.json", rig.folder.at("target.txt"));
  rig.panel.answers = {rig.at("old.json"), rig.at("link.json")};
  rig.controller->exportSnapshot(ExportPrivacyTier::full);
  rig.controller->exportSnapshot(ExportPrivacyTier::full);
  EXPECT_EQ(readFile(rig.at("old.json")), privateSnapshotText());
  EXPECT_EQ(modeOf(rig.at("old.json")), 0600u);
  // The link itself has become an ordinary file holding the export, and its former target keeps
  // its text. Writing through the link would have overwritten a file the user did not name.
  EXPECT_FALSE(fs::is_symlink(rig.at("link.json")));
  EXPECT_EQ(readFile(rig.at("link.json")), privateSnapshotText());
  EXPECT_EQ(readFile(rig.at("target.txt")), "target");
  // No temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(rig.folder.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// ---- The QML FileDialog -------------------------------------------------------------

struct QmlPanelRig {
  // The panel is declared last because it receives the engine and the window: members are built in
  // order of declaration and destroyed in reverse, so both outlive it.
  QmlPanelRig() : panel(engine, &window) {}
  QQmlEngine engine;
  QQuickWindow window;
  QmlSavePanel panel;
};

void settle() {
  // Several rounds, because handling one event can post another. Deferred deletions are left to
  // waitFor.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Runs events, deferred deletions included, until done() holds (false after 30 s).
bool waitFor(const std::function<bool()>& done) {
  const QDeadlineTimer ceiling(30000);
  while (!done()) {
    if (ceiling.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // No event loop is running in these tests, so objects given to deleteLater would stay alive
    // without this explicit delivery; the null receiver means every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// The dialog's own (non-native) window on window, and its attached object.
QObject* shownDialog(QQuickWindow& window) {
  QObject* shown = nullptr;
  for (QObject* candidate : window.findChildren<QObject*>()) {
    // Matched by class name because the class belongs to Qt's private API. If several match, the
    // last one found wins.
    if (candidate->inherits("QQuickFileDialogImpl")) shown = candidate;
  }
  return shown;
}
QObject* attachedOf(QObject* shown) {
  for (QObject* candidate : shown->children()) {
    // Wrapped in QByteArray so that == compares the characters and not two pointers. Only direct
    // children are searched, and null is returned when there is no match.
    if (QByteArray(candidate->metaObject()->className()) == "QQuickFileDialogImplAttached") return candidate;
  }
  return nullptr;
}

// Shows folder in the dialog's own window and types name into its name field.
void typeName(QObject* shown, const std::string& folder, const QString& name) {
  QObject* attached = attachedOf(shown);
  // A failed ASSERT leaves only this helper; the calling test carries on and fails at its later
  // checks.
  ASSERT_NE(attached, nullptr);
  auto* nameField = attached->property("fileNameTextField").value<QObject*>();
  ASSERT_NE(nameField, nullptr);
  ASSERT_TRUE(shown->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(folder))));
  ASSERT_TRUE(nameField->setProperty("text", name));
  // Setting the text from code does not emit this signal, which otherwise comes when the user
  // presses Enter or leaves the field.
  QMetaObject::invokeMethod(nameField, "editingFinished");
  settle();
}

// The texts of the buttons under item.
QStringList buttonTexts(QQuickItem* item) {
  QStringList texts;
  if (item == nullptr) return texts;
  if (item->inherits("QQuickAbstractButton")) texts << item->property("text").toString();
  // Descends through the visual children, so a button nested in layouts or containers is found
  // too.
  for (QQuickItem* child : item->childItems()) texts << buttonTexts(child);
  return texts;
}

TEST(QmlSavePanel, ASaveDialogWithTheNameAndFiltersOnTheViewsWindow) {
  ExportRig rig;
  QmlPanelRig qml;
  // Puts the QML panel in place of the rig's scripted one; everything else in the rig stays as it
  // was.
  rig.controller->setSavePanel(&qml.panel);
  std::optional<std::optional<ExportStatus>> outcome;
  rig.controller->exportSnapshot(ExportPrivacyTier::redacted, [&](auto status) { outcome = status; });
  QObject* dialog = qml.panel.dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->property("fileMode").toInt(), 2);  // FileDialog.SaveFile
  EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("JSON (*.json)")});
  EXPECT_EQ(dialog->property("parentWindow").value<QWindow*>(), &qml.window);
  // Only the end of the path is compared, since the starting folder depends on the machine.
  EXPECT_TRUE(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(QStringLiteral("/halvern-snapshot.json")));
  EXPECT_TRUE(dialog->property("visible").toBool());
  settle();
  EXPECT_FALSE(outcome);

  // The user types another name in the dialog's own (non-native) window and another
  // folder is shown.
  QObject* shown = shownDialog(qml.window);
  ASSERT_NE(shown, nullptr);
  // Its accept button says what it does.
  const QStringList buttons = buttonTexts(shown->property("footer").value<QQuickItem*>());
  EXPECT_TRUE(buttons.contains(QStringLiteral("Save"))) << buttons.join(u',').toStdString();
  EXPECT_FALSE(buttons.contains(QStringLiteral("Open"))) << buttons.join(u',').toStdString();
  QObject* attached = attachedOf(shown);
  ASSERT_NE(attached, nullptr);
  auto* nameField = attached->property("fileNameTextField").value<QObject*>();
  ASSERT_NE(nameField, nullptr);
  EXPECT_EQ(nameField->property("text").toString(), QStringLiteral("halvern-snapshot.json"));
  typeName(shown, rig.folder.path(), QStringLiteral("chosen.json"));
  // Calls the dialog's accept method in place of a click on its button.
  ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "accept"));
  settle();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_TRUE(**outcome) << (**outcome).error();
  EXPECT_EQ(readFile(rig.at("chosen.json")),
            ExportController::exportControlledJson(privateSnapshotText(), ExportPrivacyTier::redacted));
  EXPECT_EQ(qml.panel.dialog(), nullptr);
  // Its window goes with it: the next export makes another.
  EXPECT_TRUE(waitFor([&] { return shownDialog(qml.window) == nullptr; }));
}

TEST(QmlSavePanel, AnExistingFileIsReplacedOnlyWhenConfirmed) {
  ExportRig rig;
  QmlPanelRig qml;
  rig.controller->setSavePanel(&qml.panel);
  rig.folder.write("old.json", "old");
  std::optional<std::optional<ExportStatus>> outcome;
  rig.controller->exportSnapshot(ExportPrivacyTier::full, [&](auto status) { outcome = status; });
  QObject* dialog = qml.panel.dialog();
  ASSERT_NE(dialog, nullptr);
  QObject* shown = shownDialog(qml.window);
  ASSERT_NE(shown, nullptr);
  typeName(shown, rig.folder.path(), QStringLiteral("old.json"));
  // Runs one full round: accept, check the question, answer it. Its ASSERTs leave only the lambda.
  // The question is fetched anew in each round, because the one answered with No no longer exists.
  const auto chooseAndAnswer = [&](bool replace) {
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "accept"));
    settle();
    QObject* question = qml.panel.replaceQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property("text").toString(),
              QStringLiteral("\u201Cold.json\u201D already exists. Do you want to replace it?"));
    EXPECT_FALSE(outcome) << "nothing is written while the question is open";
    ASSERT_TRUE(QMetaObject::invokeMethod(question, "answered", Q_ARG(bool, replace)));
    settle();
  };
  // No: back to the file dialog, the file untouched.
  chooseAndAnswer(false);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(qml.panel.replaceQuestion(), nullptr);
  // The very same dialog is still open, so the user's folder and typed name are not lost by saying
  // No.
  EXPECT_EQ(qml.panel.dialog(), dialog);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(readFile(rig.at("old.json")), "old");
  // Yes: replaced.
  chooseAndAnswer(true);
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_TRUE(**outcome) << (**outcome).error();
  EXPECT_EQ(readFile(rig.at("old.json")), privateSnapshotText());
  EXPECT_EQ(qml.panel.dialog(), nullptr);
}

TEST(QmlSavePanel, RejectingTheDialogIsACancel) {
  ExportRig rig;
  QmlPanelRig qml;
  rig.controller->setSavePanel(&qml.panel);
  // One optional is enough here, because a cancel is a kind of result and not an empty one.
  std::optional<ExportSupportBundleResult> result;
  rig.controller->exportSupportBundle(*rig.settings, 1500, {}, [&](ExportSupportBundleResult r) { result = r; });
  QObject* dialog = qml.panel.dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(
      QString::fromStdString("/" + rig.controller->supportBundleDirectoryName())));
  ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "reject"));
  settle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, ExportSupportBundleResult::Kind::cancelled);
  // Unlike the plain snapshot export, the bundle asks the engine for its snapshot only after a
  // place is chosen, so a cancel costs no such call.
  EXPECT_TRUE(rig.engine->callsOf("exportSnapshotJson").empty());
}

}  // namespace
}  // namespace halvern_ui::testing
