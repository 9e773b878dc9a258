/*
 * Shapes state snapshots into the values that QML reads, and owns the window that shows them. The
 * model recomputes all its content in one pass, at construction, when it gets another state, and
 * on each snapshotChanged in between. The panel loads its QML on the first show and hands its
 * state to the root item as the initial property appState. A failed load leaves no window behind,
 * so the next show tries again.
 */
#include "halvern/ui/compacthud/compact_hud_panel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>
#include <QUrl>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/compacthud/compact_hud_presentation.h"

namespace halvern_ui {

CompactHudModel::CompactHudModel(QObject* parent) : QObject(parent) { rebuild(); }

QObject* CompactHudModel::stateObject() const { return state_.data(); }

// An object that is not an AppState casts to null and counts as no state. The old connection goes
// first, or the previous state would keep triggering rebuilds here.
void CompactHudModel::setStateObject(QObject* state) {
  auto* typed = qobject_cast<AppState*>(state);
  if (typed == state_) return;
  disconnect(snapshotConnection_);
  state_ = typed;
  if (state_) snapshotConnection_ = connect(state_, &AppState::snapshotChanged, this, &CompactHudModel::rebuild);
  rebuild();
  Q_EMIT stateChanged();
}

void CompactHudModel::rebuild() {
  const halvern_bindings::SystemSnapshot empty{};
  // Without a state the empty snapshot takes the same path through the presenters. It is a named
  // local so that it outlives this reference.
  const auto& snapshot = state_ ? state_->snapshot() : empty;
  const HudHeader header = hudHeader(snapshot);
  friction_ = header.friction;
  frictionText_ = header.frictionText;
  frictionTone_ = static_cast<int>(header.tone);
  cpuText_ = header.cpuText;
  rows_.clear();
  for (const HudRow& row : hudRows(snapshot)) {
    rows_.push_back(QVariantMap{{QStringLiteral("name"), row.name},
                                {QStringLiteral("fillWidth"), row.fillWidth},
                                {QStringLiteral("tone"), static_cast<int>(row.tone)},
                                {QStringLiteral("scoreText"), row.scoreText},
                                {QStringLiteral("showsDot"), row.showsDot}});
  }
  footerText_ = hudFooter(snapshot.host.ai_agent_count);
  // One signal serves all the content properties, so it comes last: a binding that rereads them
  // then finds values of a single snapshot.
  Q_EMIT contentChanged();
}

CompactHUDPanel::CompactHUDPanel(AppState& state, QQmlEngine& engine, QObject* parent)
    : QObject(parent), state_(state), engine_(engine), screen_([] { return QGuiApplication::primaryScreen(); }) {}

// The view is made without a parent, so nothing else deletes it; null if it was never shown.
CompactHUDPanel::~CompactHUDPanel() { delete window_; }

bool CompactHUDPanel::isVisible() const { return window_ && window_->isVisible(); }

void CompactHUDPanel::toggle() {
  if (isVisible()) {
    window_->hide();
    return;
  }
  show();
}

void CompactHUDPanel::show() {
  if (!window_ && !create()) return;
  // Shown, never activated: the user's window keeps the focus.
  window_->show();
  window_->raise();
}

bool CompactHUDPanel::create() {
  auto* view = new QQuickView(&engine_, nullptr);
  view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  // The alpha channel has to be requested before the native window exists, or the transparent
  // background could come out opaque.
  QSurfaceFormat format = view->format();
  format.setAlphaBufferSize(8);
  view->setFormat(format);
  view->setColor(Qt::transparent);
  view->setTitle(QStringLiteral("Halvern HUD"));
  view->setResizeMode(QQuickView::SizeViewToRootObject);
  // Initial properties take effect only if set before setSource, which creates the root object.
  view->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue<QObject*>(&state_)}});
  view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Halvern/CompactHUDView/CompactHUDView.qml")));
  if (view->status() != QQuickView::Ready || view->rootObject() == nullptr) {
    qWarning("Halvern: the compact HUD could not be made");
    delete view;
    return false;
  }
  window_ = view;
  connect(view, &QWindow::visibleChanged, this, &CompactHUDPanel::visibilityChanged);
  QQuickItem* root = view->rootObject();
  // The position below reads the view's width, so the size is set first. The lower bound of 1
  // keeps the window valid if the root reports no height.
  view->resize(kWidth, qMax(1, qRound(root->implicitHeight())));
  // Qt counts from the top left: the top right corner of the available area, 20 px in.
  if (QScreen* screen = screen_ ? screen_() : nullptr) {
    const QRect area = screen->availableGeometry();
    // On an available area at 0,30 that is 1920 wide, x is 0 + 1920 - 220 - 20 = 1680 and y is 50.
    view->setPosition(area.x() + area.width() - view->width() - kInset, area.y() + kInset);
  } else {
    view->setPosition(0, 0);
  }
  return true;
}

}  // namespace halvern_ui
