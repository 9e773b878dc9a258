/*
 * Turns the application state's current snapshot into the texts, colours and cards of the tray
 * summary. The free functions each word one row from plain records and keep no state, so they can
 * be used without a model. The model runs them all in recompute(), once when built and again on
 * each snapshotChanged, and signals changed once at most per run. The popup's actions go the other
 * way: they ask for the popup to be dismissed, then hand over to the state's export controller or
 * to whoever listens for the settings request.
 */
#include "halvern/ui/menubarsummary/menu_bar_summary.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui {

namespace {

// It brings its own leading space, since it is appended straight to the power text.
constexpr const char* kLowPower = " \u00B7 Low Power";

// Each sample becomes a double whatever its series holds, so the view gets one number type for all
// three cards.
template <class T>
QVariantList sampleList(const std::vector<T>& values) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const T value : values) out.append(static_cast<double>(value));
  return out;
}

QVariantMap card(const char* title, QVariantList samples, const std::string& value, const char* tone) {
  return {{QStringLiteral("title"), QString::fromLatin1(title)},
          {QStringLiteral("samples"), std::move(samples)},
          {QStringLiteral("value"), QString::fromStdString(value)},
          {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

}  // namespace

// On mains power the charge is not shown even when known. On battery at 80 in low-power mode the
// result is "Battery 80% · Low Power".
std::string menuBarPowerSummary(const halvern_bindings::HostSnapshot& host) {
  std::string text;
  if (!host.on_battery) {
    text = "AC Power";
  } else if (!host.battery_charge_percent) {
    text = "Battery";
  } else {
    text = "Battery " + std::to_string(static_cast<unsigned>(*host.battery_charge_percent)) + "%";
  }
  if (host.low_power_mode) text += kLowPower;
  return text;
}

// The bounds are inclusive and tested from the top: 70 is red, 69.9 and 30 are orange, 29.9 is
// green. NaN fails both comparisons and comes out green.
ColourToken menuBarCpuColour(double cpuPercent) {
  if (cpuPercent >= 70) return ColourToken::red;
  if (cpuPercent >= 30) return ColourToken::orange;
  return ColourToken::green;
}

MenuBarThermalLook menuBarThermalLook(halvern_bindings::ThermalState state) {
  using halvern_bindings::ThermalState;
  switch (state) {
    case ThermalState::Fair: return {"thermometer.high", ColourToken::orange, "fair"};
    case ThermalState::Serious: return {"thermometer.high", ColourToken::red, "serious"};
    case ThermalState::Critical: return {"flame.fill", ColourToken::red, "critical"};
    // Nominal leaves the switch for the return below, which also catches a value outside the
    // enumerators. Having no default label lets a compiler warn when a new state is not handled.
    case ThermalState::Nominal: break;
  }
  return {"thermometer.medium", ColourToken::green, "nominal"};
}

std::string menuBarGpuText(const halvern_bindings::HostSnapshot& host) {
  // Written as a negation so that NaN counts as no use. Memory alone is enough to show the row's
  // figures, so 0 percent with some memory held is not idle.
  if (!(host.gpu_percent > 0) && host.gpu_memory_bytes == 0) return "idle";
  return formatFixed(host.gpu_percent, 1) + "% \u00B7 " + MonitorByteFormatters::binary().format(host.gpu_memory_bytes);
}

// Three agents with two running give "3 (2 active)"; with none running, "3 idle". A badge listed
// twice still counts its entity once.
std::optional<std::string> menuBarAgentsText(const std::vector<halvern_bindings::EntitySnapshot>& entities) {
  std::size_t agents = 0;
  std::size_t running = 0;
  for (const auto& entity : entities) {
    if (entity.entity_kind != halvern_bindings::EntityKind::AiAgent) continue;
    ++agents;
    if (std::ranges::find(entity.badges, std::string("running")) != entity.badges.end()) ++running;
  }
  if (agents == 0) return std::nullopt;
  if (running > 0) return std::to_string(agents) + " (" + std::to_string(running) + " active)";
  return std::to_string(agents) + " idle";
}

// The list's own order decides which entity is on top; nothing is sorted or compared here. The
// strings are copied, so the result does not depend on the list afterwards.
std::optional<MenuBarTopFriction> menuBarTopFriction(const std::vector<halvern_bindings::EntitySnapshot>& entities) {
  if (entities.empty()) return std::nullopt;
  const auto& top = entities.front();
  return MenuBarTopFriction{top.display_name,
                            top.friction.reasons.empty() ? std::string("No dominant reason") : top.friction.reasons.front()};
}

MenuBarSummaryModel::MenuBarSummaryModel(AppState& state, UserDefaults* defaults, QObject* parent)
    : QObject(parent), state_(state), defaults_(defaults) {
  // The state is held by reference and must outlive the model. The connection ends with the model,
  // as this is its receiver.
  connect(&state_, &AppState::snapshotChanged, this, &MenuBarSummaryModel::recompute);
  recompute();
}

void MenuBarSummaryModel::recompute() {
  const auto& snapshot = state_.snapshot();
  const auto& host = snapshot.host;
  const auto& trend = snapshot.host_trend;
  // Copies the values the view can read, to compare them before and after. A new property has to
  // be added here too, or a change in it alone would not be signalled.
  const auto published = [this] {
    return std::tuple(cards_, cpuText_, cpuColour_, frontmostText_, powerText_, thermalSymbol_, thermalColour_,
                      thermalWord_, gpuText_, agentsShown_, agentsText_, topFrictionShown_, topFrictionName_,
                      topFrictionReason_);
  };
  const auto before = published();
  // Idle traffic is bytes or kilobytes a second: the rate formatter, as every other rate.
  cards_ = {card("CPU", sampleList(trend.cpu_percent), formatFixed(host.cpu_percent, 0) + "%", "cpu"),
            card("Memory", sampleList(trend.memory_used_bytes), MonitorByteFormatters::binary().format(host.memory_used_bytes),
                 "memory"),
            card("Network", sampleList(trend.network_activity_bps),
                 MonitorByteFormatters::rate().format(host.network_receive_bps + host.network_send_bps) + "/s", "network")};
  // The row keeps one decimal where the CPU card above shows none.
  cpuText_ = QString::fromStdString(formatFixed(host.cpu_percent, 1) + "%");
  // An infinite reading would otherwise pass the first bound and show red; as 0 it is green.
  cpuColour_ = static_cast<int>(menuBarCpuColour(std::isfinite(host.cpu_percent) ? host.cpu_percent : 0));
  frontmostText_ = host.frontmost_app_name ? QString::fromStdString(*host.frontmost_app_name) : QStringLiteral("n/a");
  powerText_ = QString::fromStdString(menuBarPowerSummary(host));
  // Nothing to read the state from: not a nominal one.
  const MenuBarThermalLook thermal = halvern_bindings::thermalStateRead(host)
                                         ? menuBarThermalLook(host.thermal_state)
                                         : MenuBarThermalLook{"thermometer.medium", ColourToken::secondary, "not checked"};
  thermalSymbol_ = QString::fromStdString(thermal.symbol);
  thermalColour_ = static_cast<int>(thermal.colour);
  thermalWord_ = QString::fromStdString(thermal.word);
  gpuText_ = QString::fromStdString(menuBarGpuText(host));
  const auto agents = menuBarAgentsText(snapshot.entities);
  agentsShown_ = agents.has_value();
  // The text is emptied along with the flag, so no count from an earlier snapshot stays behind.
  agentsText_ = agents ? QString::fromStdString(*agents) : QString();
  const auto top = menuBarTopFriction(snapshot.entities);
  topFrictionShown_ = top.has_value();
  topFrictionName_ = top ? QString::fromStdString(top->name) : QString();
  topFrictionReason_ = top ? QString::fromStdString(top->reason) : QString();
  if (published() != before) Q_EMIT changed();
}

void MenuBarSummaryModel::refreshNow() { state_.refresh(false); }

void MenuBarSummaryModel::exportSnapshot() {
  Q_EMIT dismissRequested();
  const UserDefaults& defaults = defaults_ != nullptr ? *defaults_ : UserDefaults::standard();
  state_.exportController().exportSnapshot(SettingsStore::persistedExportPrivacyTier(defaults));
}

void MenuBarSummaryModel::exportProcessesCsv() {
  Q_EMIT dismissRequested();
  // Exports the snapshot the state holds at the click and, unlike exportSnapshot(), passes no
  // privacy tier.
  state_.exportController().exportSnapshotCSV(state_.snapshot());
}

void MenuBarSummaryModel::openSettings() {
  Q_EMIT dismissRequested();
  Q_EMIT openSettingsRequested();
}

}  // namespace halvern_ui
