// halvern/identity/vocabulary.h
//
// The names and paths that identity resolution and entity building classify by, one
// table per classification. Each table keeps the macOS entries the rules were written
// for (so their cases still hold) and the Linux entries beside them. Matching is exact
// and case-sensitive on whole names unless a table says otherwise.
//
//   if (halvern_identity::vocabulary::is_shell_name(sample.name)) ...
//   for (const auto& manager : halvern_identity::vocabulary::kServiceManagers) ...
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace halvern_identity::vocabulary {

template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

template <std::size_t N>
constexpr bool starts_with_any(const std::array<std::string_view, N>& prefixes,
                               std::string_view text) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return text.starts_with(prefix); });
}

template <std::size_t N>
constexpr bool contains_any(const std::array<std::string_view, N>& markers, std::string_view text) {
  return std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
  });
}

// AI coding agents and local model runtimes, by exact process name.
struct AiProcessName {
  std::string_view process_name;
  std::string_view runtime_badge;
  std::string_view display_name;
  bool local_model_runtime;
};
inline constexpr std::array<AiProcessName, 22> kAiProcessNames{{
    {"codex", "codex", "Codex", false},
    {"aider", "aider", "Aider", false},
    {"claude", "claude", "Claude Code", false},
    {"claude-code", "claude", "Claude Code", false},
    {"cursor-agent", "cursor-agent", "Cursor Agent", false},
    {"ollama", "ollama", "Ollama", true},
    {"ollama-runner", "ollama", "Ollama", true},
    {"ollama_llama_server", "ollama", "Ollama", true},
    {"mlx_lm", "mlx-lm", "MLX Language Model", true},
    {"mlx-lm-server", "mlx-lm", "MLX Language Model", true},
    {"mlx_lm.server", "mlx-lm", "MLX Language Model", true},
    {"whisper", "whisper", "Whisper", true},
    {"whisper-cpp", "whisper", "Whisper", true},
    {"whisper-server", "whisper", "Whisper", true},
    {"lmstudio", "lm-studio", "LM Studio", true},
    {"lm-studio", "lm-studio", "LM Studio", true},
    {"LM Studio", "lm-studio", "LM Studio", true},
    {"llama-cli", "llama-cpp", "llama.cpp", true},
    {"llama-bench", "llama-cpp", "llama.cpp", true},
    {"llama-server", "llama-cpp", "llama.cpp", true},
    {"llamafile", "llamafile", "Llamafile", true},
    {"koboldcpp", "koboldcpp", "KoboldCpp", true},
}};

constexpr const AiProcessName* find_ai_process_name(std::string_view name) {
  for (const AiProcessName& entry : kAiProcessNames) {
    if (entry.process_name == name) return &entry;
  }
  return nullptr;
}

// Script runners. Agents installed as npm or pip packages run as "node <script>" or
// "python3 <script>"; the script's file name then names the agent.
inline constexpr std::array<std::string_view, 6> kScriptInterpreters = {
    "node", "nodejs", "bun", "deno", "python", "python3"};
inline constexpr std::array<std::string_view, 1> kScriptInterpreterPrefixes = {"python3."};

constexpr bool is_script_interpreter(std::string_view name) {
  return contains(kScriptInterpreters, name) || starts_with_any(kScriptInterpreterPrefixes, name);
}

// Interactive shells: everything started beneath one is one terminal session.
inline constexpr std::array<std::string_view, 9> kShellNames = {
    "sh",   "zsh", "bash", "fish",          // macOS and Linux
    "dash", "ksh", "mksh", "tcsh", "csh"};  // Linux

constexpr bool is_shell_name(std::string_view name) {
  return contains(kShellNames, name);
}

// Browsers by application name (a bundle's name or a desktop entry's Name).
inline constexpr std::array<std::string_view, 6> kBrowserApplicationNames = {
    "Arc", "Safari", "Chromium", "Microsoft Edge", "Google Chrome", "Brave Browser"};

// Linux browsers by executable file name or by application root name.
inline constexpr std::array<std::string_view, 16> kLinuxBrowserExecutables = {
    "chromium",       "chromium-browser", "chrome",      "google-chrome", "google-chrome-stable",
    "brave",          "brave-browser",    "firefox",     "firefox-esr",   "firefox-bin",
    "microsoft-edge", "msedge",           "vivaldi-bin", "opera",         "librewolf",
    "epiphany"};

// Linux browsers by desktop entry id or Flatpak application id.
inline constexpr std::array<std::string_view, 15> kLinuxBrowserApplicationIds = {
    "org.mozilla.firefox",
    "org.chromium.Chromium",
    "com.google.Chrome",
    "com.brave.Browser",
    "com.microsoft.Edge",
    "com.vivaldi.Vivaldi",
    "org.gnome.Epiphany",
    "io.gitlab.librewolf-community",
    "chromium",
    "google-chrome",
    "brave-browser",
    "firefox",
    "firefox-esr",
    "microsoft-edge",
    "vivaldi-stable"};

// The direct parent of an application's root process when the user started it: the
// Dock and Finder, or a desktop shell, panel or file manager.
inline constexpr std::array<std::string_view, 20> kUserLaunchParents = {"Dock",
                                                                        "Finder",
                                                                        "LaunchServices",
                                                                        "launchservicesd",
                                                                        "gnome-shell",
                                                                        "plasmashell",
                                                                        "krunner",
                                                                        "nautilus",
                                                                        "dolphin",
                                                                        "nemo",
                                                                        "caja",
                                                                        "thunar",
                                                                        "xfce4-panel",
                                                                        "xfdesktop",
                                                                        "budgie-panel",
                                                                        "mate-panel",
                                                                        "cinnamon",
                                                                        "xdg-desktop-portal",
                                                                        "xdg-desktop-portal-gnome",
                                                                        "xdg-desktop-portal-kde"};

// Path segments of an application's helper executables (bundle-internal helpers).
inline constexpr std::array<std::string_view, 3> kHelperPathMarkers = {
    "/Contents/Frameworks/", "/Contents/Helpers/", "/Contents/XPCServices/"};

// Path segments of XPC service executables.
inline constexpr std::array<std::string_view, 2> kXpcPathMarkers = {".xpc/",
                                                                    "/Contents/XPCServices/"};

// Service managers, found as a named ancestor. The texts name the manager found, so a
// Linux entity reads "systemd-managed service" where a macOS one reads
// "launchd-managed service".
struct ServiceManager {
  std::string_view ancestor_name;
  std::string_view badge;            // on an entity seed
  std::string_view entity_label;     // the entity's provenance
  std::string_view rule;             // both provenances
  std::string_view component_label;  // a component's provenance; also "<label> (pid N)"
};
inline constexpr std::array<ServiceManager, 2> kServiceManagers{{
    {"launchd", "launchd-managed", "launchd-managed service", "launchd lineage",
     "launchd service manager"},
    {"systemd", "systemd-managed", "systemd-managed service", "systemd lineage",
     "systemd service manager"},
}};

constexpr const ServiceManager* find_service_manager(std::string_view name) {
  for (const ServiceManager& manager : kServiceManagers) {
    if (manager.ancestor_name == name) return &manager;
  }
  return nullptr;
}

// Ancestors that start autostart entries and sessions. The form decides how a
// component launched beneath one names its launcher; the provenance labels (the
// component's prefix, the entity's label) and the rule name the lineage in the words
// of its platform.
enum class LoginLauncherForm {
  SessionLauncher,    // "<name> session launcher (pid N)"
  LoginItemLauncher,  // "<name> autostart launcher (pid N)"
};
struct LoginAncestor {
  std::string_view name;
  LoginLauncherForm form;
  std::string_view label_prefix = "Autostart via ";
  std::string_view rule = "session manager lineage";
  std::string_view entity_label = "XDG autostart";
};
inline constexpr std::array<LoginAncestor, 11> kLoginAncestors{{
    {"loginwindow", LoginLauncherForm::SessionLauncher, "Login item via ",
     "loginwindow/xpcproxy lineage", "Login item"},
    {"xpcproxy", LoginLauncherForm::LoginItemLauncher, "Login item via ",
     "loginwindow/xpcproxy lineage", "Login item"},
    // Linux display-manager session workers and session managers; the session
    // managers are what start XDG autostart entries that systemd does not.
    {"gdm-session-worker", LoginLauncherForm::SessionLauncher},
    {"sddm-helper", LoginLauncherForm::SessionLauncher},
    {"lightdm", LoginLauncherForm::SessionLauncher},
    {"gnome-session-binary", LoginLauncherForm::SessionLauncher},
    {"ksmserver", LoginLauncherForm::SessionLauncher},
    {"xfce4-session", LoginLauncherForm::SessionLauncher},
    {"lxsession", LoginLauncherForm::SessionLauncher},
    {"mate-session", LoginLauncherForm::SessionLauncher},
    {"cinnamon-session", LoginLauncherForm::SessionLauncher},
}};

constexpr const LoginAncestor* find_login_ancestor(std::string_view name) {
  for (const LoginAncestor& ancestor : kLoginAncestors) {
    if (ancestor.name == name) return &ancestor;
  }
  return nullptr;
}

// Executable path prefixes of operating-system daemons (entity kind daemon). /usr/sbin
// stays out: its programs (cupsd, sshd, cron) are services a unit runs.
inline constexpr std::array<std::string_view, 4> kDaemonPathPrefixes = {
    "/System/Library", "/usr/libexec", "/usr/lib/systemd/", "/lib/systemd/"};

// Executable path prefixes of the "user-app" and "system" badges.
inline constexpr std::array<std::string_view, 1> kUserAppPathPrefixes = {"/Applications/"};
inline constexpr std::array<std::string_view, 3> kSystemPathPrefixes = {
    "/System/", "/usr/lib/systemd/", "/lib/systemd/"};

// Linux application roots by executable path. Every process whose executable lies
// under one root is one application, the way a macOS bundle is.
enum class RootShape {
  TopDirectory,   // the first directory below the prefix: /opt/<name>
  AppImageMount,  // /tmp/.mount_<name><6 random characters>
};
struct ApplicationRootRule {
  std::string_view prefix;
  RootShape shape;
  // The directory also holds system components, so it counts as an application
  // only with evidence: a desktop entry for it, or a browser name.
  bool needs_evidence;
};
inline constexpr std::array<ApplicationRootRule, 7> kApplicationRootRules{{
    {"/opt/", RootShape::TopDirectory, false},
    {"/snap/", RootShape::TopDirectory, false},
    {"/tmp/.mount_", RootShape::AppImageMount, false},
    {"/usr/lib/", RootShape::TopDirectory, true},
    {"/usr/lib64/", RootShape::TopDirectory, true},
    {"/usr/local/lib/", RootShape::TopDirectory, true},
    {"/usr/share/", RootShape::TopDirectory, true},
}};

// Sandbox launchers that start an application inside its sandbox. They belong to the
// application but never stand for it: not as its root process, not as its executable.
inline constexpr std::array<std::string_view, 2> kSandboxLaunchers = {"bwrap", "flatpak-bwrap"};

// Vendor directories under /opt whose products sit one level deeper
// (/opt/google/chrome, /opt/microsoft/msedge, /opt/brave.com/brave).
inline constexpr std::array<std::string_view, 3> kOptVendorDirectories = {"google", "microsoft",
                                                                          "brave.com"};

// Container engines: their daemons by process name, and the cgroups their containers'
// processes run in (a systemd scope "<prefix><id>.scope", or the cgroupfs driver's
// "/<directory>/<id>"). All of an engine's processes are one entity.
struct ContainerEngine {
  std::string_view display_name;
  std::string_view entity_id;
  std::span<const std::string_view> daemon_names;
  std::span<const std::string_view> scope_prefixes;
  std::span<const std::string_view> cgroupfs_directories;
};
inline constexpr std::array<std::string_view, 6> kDockerDaemonNames = {
    "dockerd",    "docker-proxy", "containerd", "containerd-shim", "containerd-shim-runc-v2",
    "docker-init"};
inline constexpr std::array<std::string_view, 1> kDockerScopePrefixes = {"docker-"};
inline constexpr std::array<std::string_view, 1> kDockerCgroupfsDirectories = {"docker"};
inline constexpr std::array<std::string_view, 1> kPodmanDaemonNames = {"conmon"};
inline constexpr std::array<std::string_view, 2> kPodmanScopePrefixes = {"libpod-conmon-",
                                                                         "libpod-"};
inline constexpr std::array<std::string_view, 1> kPodmanCgroupfsDirectories = {"libpod_parent"};
inline constexpr std::array<ContainerEngine, 2> kContainerEngines{{
    {"Docker", "process:docker", kDockerDaemonNames, kDockerScopePrefixes,
     kDockerCgroupfsDirectories},
    {"Podman", "process:podman", kPodmanDaemonNames, kPodmanScopePrefixes,
     kPodmanCgroupfsDirectories},
}};

constexpr const ContainerEngine* find_container_engine(std::string_view display_name) {
  for (const ContainerEngine& engine : kContainerEngines) {
    if (engine.display_name == display_name) return &engine;
  }
  return nullptr;
}

constexpr const ContainerEngine* find_container_daemon(std::string_view process_name) {
  for (const ContainerEngine& engine : kContainerEngines) {
    for (std::string_view name : engine.daemon_names) {
      if (name == process_name) return &engine;
    }
  }
  return nullptr;
}

// Badges of the Linux launch evidence that the cgroup gives, beside the lineage
// badges ("user-launch", "login-item") they imply.
inline constexpr std::string_view kDesktopLaunchBadge = "desktop-launch";
inline constexpr std::string_view kXdgAutostartBadge = "xdg-autostart";
inline constexpr std::string_view kContainerRuntimeBadge = "container-runtime";

}  // namespace halvern_identity::vocabulary
