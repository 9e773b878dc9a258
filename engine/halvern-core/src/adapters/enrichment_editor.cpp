/*
 * Recognises code editors by display name or bundle id, then reads the command lines of their
 * processes to add workspace and runtime details to the entity. add_editor_context drives the
 * work: once is_code_editor accepts the entity, a single pass over its components counts process
 * roles and looks for a workspace path, and only afterwards are new components and badges
 * appended. The path search rests on a small tokenizer that decodes UTF-8 and hands out views into
 * the command line instead of copies.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "halvern/core/adapters/enrichment.h"
#include "halvern/identity/text.h"

namespace halvern_core::adapters {

namespace hm = halvern_model;

namespace {

// Entries must be lower case and complete, because is_code_editor lowercases the display name and
// then compares whole strings.
constexpr std::array<std::string_view, 5> kEditorNames{"code", "cursor", "vscodium", "code - insiders",
                                                       "visual studio code"};

// Takes a decoded code point, not a byte. The letter "à" is stored as C3 A0, and testing its bytes
// one by one would split the letter at A0, which on its own is the no-break space.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at text[i] and its length; an invalid byte reads as itself
// with length 1, so odd bytes stay inside tokens.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t value = byte;
  // The lead byte gives the length, and the mask keeps its payload bits. For "é", stored as C3 A9,
  // C3 & 1F is 3, and the loop below makes (3 << 6) | 29 = E9 in hex.
  if (byte >= 0xC0 && byte < 0xE0) {
    length = 2;
    value = byte & 0x1F;
  } else if (byte >= 0xE0 && byte < 0xF0) {
    length = 3;
    value = byte & 0x0F;
  } else if (byte >= 0xF0 && byte < 0xF8) {
    length = 4;
    value = byte & 0x07;
  } else {
    return {byte, 1};
  }
  // Has to come before the loop, which reads text[i + k] without a bounds check. A sequence cut
  // off by the end of the text falls back to its single byte.
  if (i + length > text.size()) return {byte, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {byte, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

// The tokens are views into text, so they stay valid only as long as the caller's buffer does.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [c, length] = code_point_at(text, i);
    if (is_unicode_white_space(c)) {
      // Runs of white space yield no empty tokens: in "a  b" the second space finds i equal to
      // start, and nothing is pushed.
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + length;
    }
    i += length;
  }
  // The last token has no white space behind it to close it, so it is added here.
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Saturates at the 32-bit maximum. A bare cast would wrap, turning 4294967296 into 0.
std::uint32_t capped_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The name has to equal a listed entry, while the bundle id needs only to contain one of two
// words. An entity without a bundle id can match by name alone.
bool is_code_editor(const hm::EntitySnapshot& entity) {
  const auto name = halvern_identity::unicode_lowercase(entity.display_name);
  if (std::find(kEditorNames.begin(), kEditorNames.end(), name) != kEditorNames.end()) return true;
  const auto bundle = halvern_identity::unicode_lowercase(entity.bundle_id.value_or(""));
  return contains(bundle, "code") || contains(bundle, "cursor");
}

// The first token that qualifies wins, whichever of the three forms it has. The result is an owned
// string, so it may outlive command_line.
std::optional<std::string> workspace_from_command_line(std::string_view command_line,
                                                       const std::optional<std::string>& executable_path) {
  constexpr std::string_view kFolderUri = "--folder-uri=";
  constexpr std::string_view kFileUri = "--file-uri=";
  constexpr std::string_view kFileScheme = "file://";
  for (const auto token : split_at_white_space(command_line)) {
    std::string_view rest;
    if (token.starts_with(kFolderUri)) {
      rest = token.substr(kFolderUri.size());
    } else if (token.starts_with(kFileUri)) {
      rest = token.substr(kFileUri.size());
    } else if (token.starts_with('/')) {
      const bool install_root = std::any_of(kEditorInstallPrefixes.begin(), kEditorInstallPrefixes.end(),
                                            [&](std::string_view p) { return token.starts_with(p); });
      // On Linux the first token is the editor's own binary, wherever it lives.
      if (install_root || (executable_path && token == *executable_path)) continue;
      return std::string(trim_quotes(token));
    } else {
      continue;
    }
    // Quotes go first, since a leading quote would hide the file scheme from the test below. Text
    // with another scheme is returned whole.
    auto path = trim_quotes(rest);
    if (path.starts_with(kFileScheme)) path.remove_prefix(kFileScheme.size());
    return std::string(path);
  }
  return std::nullopt;
}

void add_editor_context(hm::EntitySnapshot& entity) {
  if (!is_code_editor(entity)) return;
  std::uint64_t extension_hosts = 0;
  std::uint64_t watchers = 0;
  std::uint64_t pty_hosts = 0;
  std::uint64_t shared_processes = 0;
  std::optional<std::string> workspace;
  // Nothing is appended to entity.components until this loop is done, because push_back during
  // iteration may invalidate the loop's iterators.
  for (const auto& component : entity.components) {
    if (!component.command_line) continue;
    const std::string_view line = *component.command_line;
    if (contains(line, "--type=extensionHost")) ++extension_hosts;
    if (contains(line, "--type=fileWatcher") || contains(line, "watcherService")) ++watchers;
    if (contains(line, "--type=ptyHost")) ++pty_hosts;
    if (contains(line, "--type=shared-process")) ++shared_processes;
    // The first component that yields a path decides the workspace, so component order matters.
    if (!workspace) workspace = workspace_from_command_line(line, component.executable_path);
  }

  if (workspace) {
    auto component = adapter_context_component(hm::AdapterContextKind::VsCodeWorkspace);
    component.title = "Workspace";
    component.detail = *workspace;
    component.provenance = hm::ProvenanceSnapshot{hm::ProvenanceKind::ParentProcess,
                                                  "VS Code workspace context", "workspace path heuristic",
                                                  hm::AttributionConfidence::Low};
    // Copied and not moved, because the runtime components and the last badge test below still
    // read workspace.
    component.adapter_context->workspace_path = workspace;
    entity.components.push_back(std::move(component));
  }
  if (extension_hosts > 0) {
    auto component = adapter_context_component(hm::AdapterContextKind::VsCodeRuntime);
    component.title = "Extension Host";
    component.detail = fmt::format("{} extension host process(es)", extension_hosts);
    component.adapter_context->status = "extension-host";
    component.adapter_context->workspace_path = workspace;
    component.adapter_context->process_count = capped_u32(extension_hosts);
    entity.components.push_back(std::move(component));
    push_unique_badge(entity, "vscode-extension-host");
  }
  if (watchers > 0 || pty_hosts > 0 || shared_processes > 0) {
    std::string detail;
    // Zero counts are left out and the separator goes in only between entries, so 2 watchers, 0
    // pty hosts and 1 shared process read as "2 watcher(s)", separator, "1 shared process(es)".
    const auto add = [&](std::uint64_t count, std::string_view what) {
      if (count == 0) return;
      if (!detail.empty()) detail += kDetailSeparator;
      detail += fmt::format("{} {}", count, what);
    };
    add(watchers, "watcher(s)");
    add(pty_hosts, "pty host(s)");
    add(shared_processes, "shared process(es)");
    auto component = adapter_context_component(hm::AdapterContextKind::VsCodeRuntime);
    component.title = "Editor runtime";
    component.detail = std::move(detail);
    component.adapter_context->status = "editor-runtime";
    component.adapter_context->workspace_path = workspace;
    component.adapter_context->process_count = capped_u32(watchers + pty_hosts + shared_processes);
    entity.components.push_back(std::move(component));
  }
  // True exactly when at least one of the three blocks above has added a component.
  if (workspace || extension_hosts > 0 || watchers > 0 || pty_hosts > 0 || shared_processes > 0) {
    push_unique_badge(entity, "vscode-live");
  }
}

}  // namespace halvern_core::adapters
