/*
 * Builds the QML source of a host Rectangle around one page, as bytes that a QML component can
 * compile. The host's properties start as null and the page binds to them, so a test sets them on
 * the root object and reaches the page through view. One builder creates the page with the host,
 * the other defers it behind a Loader.
 */
#include "halvern/ui/testing/page_hosts.h"

namespace halvern_ui::testing {

// module and page go into the source verbatim. Each of settings and updater adds two pieces, a
// host property and the page's binding to it; they must stay under the same option, or the binding
// would name a property the host lacks.
QByteArray pageHost(const char* module, const char* page, PageHostOptions options) {
  QByteArray document = QByteArray("import QtQuick\nimport Halvern.Design\nimport ") + module +
                        "\n\nRectangle {\n"
                        "    id: host\n"
                        "    property QtObject st: null\n";
  if (options.settings) document += "    property QtObject prefs: null\n";
  if (options.updater) document += "    property QtObject updates: null\n";
  document += QByteArray("    readonly property Item view: page\n"
                         "    color: HalvernDesign.windowBackground\n    ") +
              page +
              " {\n"
              "        id: page\n"
              "        anchors.fill: parent\n";
  if (options.focus) document += "        focus: true\n";
  document += "        appState: host.st\n";
  if (options.settings) document += "        settings: host.prefs\n";
  if (options.updater) document += "        updater: host.updates\n";
  return document + "    }\n}\n";
}

// The page does not exist until shown becomes true, so st and prefs can be set first; until then
// view is null. Setting shown back to false unloads the page.
QByteArray loadedPageHost(const char* module, const char* page) {
  return QByteArray("import QtQuick\nimport Halvern.Design\nimport ") + module +
         "\n\nRectangle {\n"
         "    id: host\n"
         "    property QtObject st: null\n"
         "    property QtObject prefs: null\n"
         "    property bool shown: false\n"
         "    property Item view: loader.item\n"
         "    color: HalvernDesign.windowBackground\n"
         "    Loader {\n"
         "        id: loader\n"
         "        anchors.fill: parent\n"
         "        active: host.shown\n"
         "        focus: true\n"
         "        sourceComponent: " +
         page +
         " {\n"
         "            focus: true\n"
         "            appState: host.st\n"
         "            settings: host.prefs\n"
         "        }\n"
         "    }\n"
         "}\n";
}

}  // namespace halvern_ui::testing
