/*
 * Turns entity snapshots into the flat, display-ordered rows of a process tree. The related search
 * first widens the seeds to a set of positions in the candidate list; buildTreeOver then splits
 * those entities' processes into roots and children by parent pid, and a TreeWalk sums and orders
 * the subtrees and emits them depth-first. The steps in between pass views and pointers into the
 * caller's snapshots, which must stay alive and unmoved until the rows are made; the rows own
 * their strings. Children must be complete before a walk is built over them, because its
 * constructor decides from the links whether sums can be cached.
 */
#include "halvern/ui/processtreeview/process_tree.h"

#include <QRegularExpressionMatch>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "halvern/ui/common/name_order.h"
#include "halvern/ui/common/parent_pid.h"

namespace halvern_ui {
namespace {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::caseName;

constexpr std::string_view kTarnelLive = "tarnel-live";
// A prefix, unlike the badge above, which is compared whole: "ai-session:abc" carries the id
// "abc".
constexpr std::string_view kSessionBadge = "ai-session:";
constexpr std::string_view kDot = " · ";

bool hasBadge(const EntitySnapshot& entity, std::string_view badge) {
  return std::ranges::any_of(entity.badges, [badge](const std::string& b) { return b == badge; });
}

// Collects ids from both badges and adapter contexts, so an entity that has only one of the two
// can still be matched. The set holds views into the entity's own strings and is valid only while
// that entity lives.
std::unordered_set<std::string_view> sessionIds(const EntitySnapshot& entity) {
  std::unordered_set<std::string_view> out;
  for (const std::string& badge : entity.badges) {
    if (std::string_view(badge).starts_with(kSessionBadge)) out.insert(std::string_view(badge).substr(kSessionBadge.size()));
  }
  for (const auto& component : entity.components) {
    if (component.adapter_context && component.adapter_context->session_id) {
      out.insert(*component.adapter_context->session_id);
    }
  }
  return out;
}

// A workspace path stands in only where the context has no repo root. Entries may be empty
// strings, which relatedEntityIndices drops, and they are views into the entity.
void appendRepoRoots(const EntitySnapshot& entity, std::vector<std::string_view>& out) {
  for (const auto& component : entity.components) {
    if (!component.adapter_context) continue;
    const auto& context = *component.adapter_context;
    if (context.repo_root) {
      out.push_back(*context.repo_root);
    } else if (context.workspace_path) {
      out.push_back(*context.workspace_path);
    }
  }
}

// One path under one root is enough. The process's own paths are tried before those of its adapter
// context, and an absent path never matches.
bool withinAnyRoot(const ComponentSnapshot& component, std::span<const std::string_view> roots) {
  const auto within = [roots](const std::optional<std::string>& path) {
    return path && std::ranges::any_of(roots, [&path](std::string_view root) { return pathWithinRoot(*path, root); });
  };
  if (within(component.cwd) || within(component.executable_path)) return true;
  const auto& context = component.adapter_context;
  return context && (within(context->workspace_path) || within(context->repo_root));
}

std::optional<std::string> adapterLabelOf(const ComponentSnapshot& component) {
  if (component.adapter_context) {
    switch (component.adapter_context->kind) {
      case AdapterContextKind::ChromiumTab:
        return "chromium";
      case AdapterContextKind::DockerContainer:
        return "docker";
      case AdapterContextKind::PrivilegedSocket:
        return "helper";
      case AdapterContextKind::TarnelSession:
        return "tarnel";
      case AdapterContextKind::VsCodeWorkspace:
      case AdapterContextKind::VsCodeRuntime:
        return "vscode";
      // Leaves the switch instead of returning, so a context of unknown kind still gets the
      // general "adapter" label below when the component is an adapter context.
      case AdapterContextKind::Unknown:
        break;
    }
  }
  if (component.kind == ComponentKind::AdapterContext) return "adapter";
  return std::nullopt;
}

std::optional<std::string> adapterStatus(const ComponentSnapshot& component) {
  return component.adapter_context ? component.adapter_context->status : std::nullopt;
}

// The workspace path of the context wins over the component's own cwd, which is the fallback.
std::optional<std::string> adapterCwd(const ComponentSnapshot& component) {
  if (component.adapter_context && component.adapter_context->workspace_path) {
    return component.adapter_context->workspace_path;
  }
  return component.cwd;
}

// Lets a row say "no detail" by an absent value instead of an empty string.
std::optional<std::string> nonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The row of one of the tree entity's adapter contexts, without figures.
TreeNode adapterRow(const ComponentSnapshot& adapter, int depth, bool isRoot) {
  TreeNode row;
  row.title = adapter.title;
  row.pid = adapter.process_id;
  row.kind = adapter.kind;
  row.detail = nonEmpty(adapter.detail);
  row.depth = depth;
  // Holds because buildTreeOver passes only components of the tree's own entity.
  row.isPrimaryEntity = true;
  row.user = adapter.user;
  row.cwd = adapterCwd(adapter);
  row.adapterLabel = adapterLabelOf(adapter);
  row.statusLabel = adapterStatus(adapter);
  // Reads the label set on the line above, so the two must stay in this order.
  row.emphasis = adapterEmphasis(row.statusLabel);
  row.isRoot = isRoot;
  return row;
}

void add(SubtreeAggregate& sum, const SubtreeAggregate& part) {
  sum.cpuPercent += part.cpuPercent;
  sum.memoryBytes += part.memoryBytes;
  sum.processCount += part.processCount;
  sum.threadCount += part.threadCount;
}

// Highest first; NaN ranks below every number, so the order stays a strict weak one.
bool higher(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

// CPU decides first, then memory, both descending, then the title in name order. At 3% each, 2 GB
// comes before 1 GB. Two NaN loads count as equal and fall through to memory.
bool siblingBefore(const SubtreeAggregate& a, const std::string& aTitle, const SubtreeAggregate& b,
                   const std::string& bTitle) {
  if (higher(a.cpuPercent, b.cpuPercent)) return true;
  if (higher(b.cpuPercent, a.cpuPercent)) return false;
  if (a.memoryBytes != b.memoryBytes) return a.memoryBytes > b.memoryBytes;
  return compareNames(aTitle, bTitle) < 0;
}

// Whether a parent link leads back to a pid it started from (possible only when a pid is
// listed under two entities).
bool hasParentLoop(const ProcessChildren& children) {
  // A pid that is open lies on the path now being followed; one that is done has had everything
  // below it explored. A pid missing from the map has not been visited.
  enum : std::uint8_t { open = 1, done = 2 };
  std::unordered_map<std::uint32_t, std::uint8_t> state;
  // Each entry is a pid and the index of its next child to visit. The explicit stack keeps long
  // parent chains off the call stack.
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  for (const auto& entry : children) {
    // Reached already from an earlier start, and the stack is empty between starts, so that pid is
    // done.
    if (!state.try_emplace(entry.first, open).second) continue;
    stack.emplace_back(entry.first, 0);
    while (!stack.empty()) {
      const std::uint32_t node = stack.back().first;
      const auto found = children.find(node);
      // Either nothing names this pid as its parent or its list is used up; in both cases no loop
      // runs through it.
      if (found == children.end() || stack.back().second >= found->second.size()) {
        state[node] = done;
        stack.pop_back();
        continue;
      }
      // The index advances before a child is pushed, so the walk resumes at the next sibling when
      // it comes back. The reference points into the children map, so growth of the stack does not
      // disturb it.
      const auto& child = found->second[stack.back().second++];
      // Without a pid it can be nobody's parent and so cannot close a loop.
      if (!child.component->process_id) continue;
      const auto [at, inserted] = state.try_emplace(*child.component->process_id, open);
      if (inserted) {
        stack.emplace_back(*child.component->process_id, 0);
      } else if (at->second == open) {
        return true;
      }
    }
  }
  return false;
}

// One walk over the children map. Without parent loops a component's aggregate is the
// same wherever it is reached, so it is computed once; with one, what a subtree holds
// depends on the path (the pids on it are cut), and each is computed on its path.
class TreeWalk {
 public:
  // Keeps a reference to the map and checks for loops once, so the map must outlive the walk and
  // stay unchanged during it.
  explicit TreeWalk(const ProcessChildren& children) : children_(children), memoise_(!hasParentLoop(children)) {}

  SubtreeAggregate aggregate(const RelatedComponent& component) {
    if (memoise_) {
      // Keyed by the component's address, not its pid, since two components may share a pid and
      // still have different figures of their own.
      if (const auto found = memo_.find(component.component); found != memo_.end()) return found->second;
    }
    const ComponentSnapshot& c = *component.component;
    // The sum starts with the component itself, counted as one process, so a leaf has a
    // processCount of 1.
    SubtreeAggregate sum{c.cpu_percent, c.memory_bytes, 1, c.thread_count};
    if (const auto* list = childrenOf(c)) {
      // Only the call that put the pid on the path takes it off again, so a pid held by an outer
      // call stays there.
      const bool entered = path_.insert(*c.process_id).second;
      for (const auto& child : *list) {
        // Cutting here is what ends the recursion in a loop: from pid 10, with 20 below it and 10
        // again below that, the sum holds two processes.
        if (!onPath(child)) add(sum, aggregate(child));
      }
      if (entered) path_.erase(*c.process_id);
    }
    // Stored only after the children are added, so the cache holds complete sums.
    if (memoise_) memo_.emplace(component.component, sum);
    return sum;
  }

  // Stable: equal siblings keep their order.
  std::vector<RelatedComponent> ordered(std::span<const RelatedComponent> siblings,
                                        std::vector<SubtreeAggregate> aggregates) {
    // Positions are sorted instead of the siblings, because each component must stay paired with
    // the aggregate at the same index; both lists must have the same length.
    std::vector<std::size_t> order(siblings.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return siblingBefore(aggregates[a], siblings[a].component->title, aggregates[b], siblings[b].component->title);
    });
    std::vector<RelatedComponent> out;
    out.reserve(order.size());
    for (const std::size_t i : order) out.push_back(siblings[i]);
    return out;
  }

  // The row is pushed before the recursion, which gives parent-first order. Between top-level
  // calls the path is empty again, so one walk can append several roots, or the same root more
  // than once.
  void append(const RelatedComponent& component, int depth, bool isRoot, std::vector<TreeNode>& into) {
    into.push_back(makeProcessNode(component, aggregate(component), depth, isRoot));
    const ComponentSnapshot& c = *component.component;
    const auto* list = childrenOf(c);
    if (list == nullptr) return;
    // Must be on the path before the children are summed and appended, so that both steps cut the
    // same descendants and a row's figures agree with the rows under it.
    const bool entered = path_.insert(*c.process_id).second;
    std::vector<RelatedComponent> kept;
    std::vector<SubtreeAggregate> aggregates;
    for (const auto& child : *list) {
      // Dropped before sorting, so kept and aggregates stay parallel.
      if (onPath(child)) continue;
      kept.push_back(child);
      aggregates.push_back(aggregate(child));
    }
    for (const auto& child : ordered(kept, std::move(aggregates))) append(child, depth + 1, false, into);
    if (entered) path_.erase(*c.process_id);
  }

 private:
  // Looks up by pid, so two components that share a pid both get the whole list under it. A
  // component without a pid has no children.
  const std::vector<RelatedComponent>* childrenOf(const ComponentSnapshot& c) const {
    if (!c.process_id) return nullptr;
    const auto found = children_.find(*c.process_id);
    return found == children_.end() ? nullptr : &found->second;
  }
  // A child without a pid is never cut.
  bool onPath(const RelatedComponent& child) const {
    return child.component->process_id && path_.contains(*child.component->process_id);
  }

  const ProcessChildren& children_;
  const bool memoise_;
  std::unordered_map<const ComponentSnapshot*, SubtreeAggregate> memo_;
  std::unordered_set<std::uint32_t> path_;
};

QRegularExpression compiledPattern(const QString& pattern) {
  QRegularExpression made(pattern, QRegularExpression::UseUnicodePropertiesOption);
  (void)made.isValid();  // compiles now, so later matches only read it
  return made;
}

// Expects non-empty parts; the separator goes in only once there is text before it.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += kDot;
    out += part;
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> parentPidFromSummary(const std::optional<std::string>& summary) {
  // Every numeric character continues the run here: "½" or "٤" after the digits gives none.
  return summary ? parentPidIn(*summary, NumberRun::numbers) : std::nullopt;
}

bool pathWithinRoot(std::string_view path, std::string_view root) {
  if (root.empty() || !path.starts_with(root)) return false;
  // Root "/a/b" takes "/a/b" and "/a/b/c" but not "/a/bc". A root that ends in "/" has already
  // matched the boundary. The size test comes first, so the index after it stays within the path.
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// Starts from the seeds, adds live Tarnel candidates once, then follows parent pids until no new
// pid turns up. The search runs from parent to child only: an entity that launched a seed is not
// pulled in for that. Seeds steer the search even when they are not candidates, but only
// candidates are returned.
std::vector<std::size_t> relatedEntityIndices(std::span<const EntitySnapshot> seeds,
                                              std::span<const EntitySnapshot> candidates) {
  std::unordered_set<std::string_view> included;
  // Every pid seen so far; fresh holds those whose children are still to be looked up. A pid
  // enters fresh only when it is new here, which is why the loop further down ends.
  std::unordered_set<std::uint32_t> known;
  std::vector<std::uint32_t> fresh;
  const auto learn = [&](const EntitySnapshot& entity) {
    for (const auto& component : entity.components) {
      if (component.process_id && known.insert(*component.process_id).second) fresh.push_back(*component.process_id);
    }
  };
  std::unordered_set<std::string_view> seedSessions;
  std::vector<std::string_view> seedRoots;
  for (const auto& seed : seeds) {
    included.insert(seed.entity_id);
    learn(seed);
    seedSessions.merge(sessionIds(seed));
    appendRepoRoots(seed, seedRoots);
  }
  std::erase_if(seedRoots, [](std::string_view root) { return root.empty(); });

  // An entity id is learned from once; a candidate whose id is already included adds no pids.
  const auto include = [&](std::size_t i) {
    if (included.insert(candidates[i].entity_id).second) learn(candidates[i]);
  };
  // Candidates by the parent pids of their components, so each new pid looks up only
  // the candidates it relates.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> byParent;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (const auto& component : candidates[i].components) {
      if (const auto parent = parentPidFromSummary(component.parent_summary)) {
        auto& list = byParent[*parent];
        // Candidates are visited in ascending order, so repeats of one position are adjacent and
        // comparing with the last entry is enough to keep them out.
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
  }
  // Runs before the pid loop so that pids learned from these entities are followed too. Matching
  // is against the seeds' sessions and roots alone, not those of entities added along the way.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& candidate = candidates[i];
    if (included.contains(candidate.entity_id) || !hasBadge(candidate, kTarnelLive)) continue;
    const auto sessions = sessionIds(candidate);
    const bool sharesSession =
        std::ranges::any_of(sessions, [&](std::string_view id) { return seedSessions.contains(id); });
    if (sharesSession || std::ranges::any_of(candidate.components, [&](const ComponentSnapshot& component) {
          return withinAnyRoot(component, seedRoots);
        })) {
      include(i);
    }
  }
  // With pid 100 in a seed, entity B whose process names parent 100 is added; if B owns pid 200,
  // an entity with a process under 200 follows in a later round.
  while (!fresh.empty()) {
    const std::uint32_t pid = fresh.back();
    fresh.pop_back();
    if (const auto found = byParent.find(pid); found != byParent.end()) {
      for (const std::size_t i : found->second) include(i);
    }
  }

  // A fresh pass over the candidates gives ascending positions whatever order the search found
  // them in.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (included.contains(candidates[i].entity_id)) out.push_back(i);
  }
  return out;
}

std::vector<EntitySnapshot> relatedEntities(std::span<const EntitySnapshot> seeds,
                                            std::span<const EntitySnapshot> candidates) {
  std::vector<EntitySnapshot> out;
  for (const std::size_t i : relatedEntityIndices(seeds, candidates)) out.push_back(candidates[i]);
  return out;
}

// Builds a walk of its own, so the loop check runs on each call; buildTreeOver keeps one walk to
// share that check and the cached sums.
SubtreeAggregate subtreeAggregate(const RelatedComponent& component, const ProcessChildren& children) {
  return TreeWalk(children).aggregate(component);
}

SubtreeAggregate aggregateTotals(std::span<const SubtreeAggregate> aggregates) {
  SubtreeAggregate sum;
  for (const auto& aggregate : aggregates) add(sum, aggregate);
  return sum;
}

void appendProcessNode(const RelatedComponent& component, int depth, bool isRoot, const ProcessChildren& children,
                       std::vector<TreeNode>& into) {
  TreeWalk(children).append(component, depth, isRoot, into);
}

// Title, pid, user and paths are the component's own, while the figures, the status label and the
// emphasis come from the whole subtree.
TreeNode makeProcessNode(const RelatedComponent& component, const SubtreeAggregate& aggregate, int depth,
                         bool isRoot) {
  const ComponentSnapshot& c = *component.component;
  TreeNode node;
  node.title = c.title;
  node.pid = c.process_id;
  node.kind = c.kind;
  node.detail = processDetail(c, aggregate);
  node.depth = depth;
  node.cpuPercent = aggregate.cpuPercent;
  node.memoryBytes = aggregate.memoryBytes;
  node.processCount = aggregate.processCount;
  // Copied out of the view, so the row may outlive the entities.
  node.ownerName = std::string(component.ownerName);
  node.isPrimaryEntity = component.isPrimaryEntity;
  node.user = c.user;
  node.cwd = c.cwd;
  if (c.provenance) {
    node.provenance = std::string(caseName(c.provenance->kind)).append(" — ").append(c.provenance->label);
  }
  node.launchedBy = c.launched_by;
  if (aggregate.processCount > 1) node.statusLabel = "group";
  // Either figure alone is enough, the limits are inclusive, and the higher level is tested first.
  // A subtree at 8% CPU with 420,000,000 bytes is a warning because of its memory.
  if (aggregate.cpuPercent >= 50.0f || aggregate.memoryBytes >= 1'500'000'000u) {
    node.emphasis = NodeEmphasis::critical;
  } else if (aggregate.cpuPercent >= 10.0f || aggregate.memoryBytes >= 400'000'000u) {
    node.emphasis = NodeEmphasis::warning;
  }
  node.isRoot = isRoot;
  return node;
}

// The counts are the subtree's and the closing text the component's own: 3 processes, 42 threads
// and the detail "zsh" give "3 processes in group · 42 threads · zsh".
std::optional<std::string> processDetail(const ComponentSnapshot& component, const SubtreeAggregate& aggregate) {
  std::vector<std::string> parts;
  if (aggregate.processCount >= 2) parts.push_back(std::to_string(aggregate.processCount) + " processes in group");
  if (aggregate.threadCount != 0) parts.push_back(std::to_string(aggregate.threadCount) + " threads");
  if (!component.detail.empty()) parts.push_back(component.detail);
  if (parts.empty()) return std::nullopt;
  return joined(parts);
}

NodeEmphasis adapterEmphasis(const std::optional<std::string>& status) {
  const QString lowered = QString::fromStdString(status.value_or(std::string())).toLower();
  const auto has = [&lowered](const char16_t* word) { return lowered.contains(QStringView(word)); };
  // Tested before the warning words, so "waiting for approval" is critical. An absent status reads
  // as empty text and stays normal.
  if (has(u"approval") || has(u"error")) return NodeEmphasis::critical;
  // The stem "delegat" covers both "delegating" and "delegated".
  if (has(u"delegat") || has(u"waiting") || has(u"loading")) return NodeEmphasis::warning;
  return NodeEmphasis::normal;
}

const QRegularExpression& activeRunPattern() {
  // Only the engine's own "active <duration>" part: at the start or after a separator,
  // so "inactive for 5m" or "proactive tools" name no run.
  static const QRegularExpression pattern = compiledPattern(QStringLiteral("(?:^|· )active ([^·]+)"));
  return pattern;
}

const QRegularExpression& turnsPattern() {
  static const QRegularExpression pattern = compiledPattern(QStringLiteral("(\\d+) turns"));
  return pattern;
}

const QRegularExpression& childSessionsPattern() {
  static const QRegularExpression pattern = compiledPattern(QStringLiteral("(\\d+) child sessions"));
  return pattern;
}

// Checks the pattern as well as the text, so one that is invalid or has no group gives none
// instead of a match without a value.
std::optional<std::string> capture(const std::optional<std::string>& text, const QRegularExpression& pattern) {
  if (!text || !pattern.isValid() || pattern.captureCount() < 1) return std::nullopt;
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(*text));
  if (!match.hasMatch() || !match.hasCaptured(1)) return std::nullopt;
  return match.captured(1).toStdString();
}

std::optional<std::string> statusApprovalDetail(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const QString whole = QString::fromStdString(*text);
  // The search ignores case but the result keeps the original letters: "Needs Permission to edit "
  // gives "Permission to edit".
  const qsizetype at = whole.indexOf(QStringLiteral("permission to"), 0, Qt::CaseInsensitive);
  if (at < 0) return std::nullopt;
  return whole.mid(at).trimmed().toStdString();
}

// Each pattern is tried on its own, so a detail text may yield no rows or up to four, in the fixed
// order of the blocks below.
std::vector<TreeNode> syntheticTarnelNodes(const ComponentSnapshot& session, int depth) {
  const auto& context = session.adapter_context;
  // A session without an id is called "session" in the turn history text.
  const std::string label = context && context->session_id ? *context->session_id : std::string("session");
  const std::optional<std::string> detail = session.detail;
  const auto derived = [depth](std::string title, std::string text) {
    TreeNode node;
    node.title = std::move(title);
    node.kind = ComponentKind::AdapterContext;
    node.detail = std::move(text);
    node.depth = depth;
    node.isPrimaryEntity = true;
    node.adapterLabel = "tarnel";
    return node;
  };
  std::vector<TreeNode> out;
  if (const auto run = capture(detail, activeRunPattern())) {
    out.push_back(derived("Active run", "Current agent run has been active for " + *run + "."));
  }
  if (const auto turns = capture(detail, turnsPattern())) {
    out.push_back(derived("Turn history", *turns + " recorded turns for session " + label + "."));
  }
  if (const auto children = capture(detail, childSessionsPattern())) {
    TreeNode node =
        derived("Delegated child sessions", *children + " Tarnel child session(s) are currently linked to this runtime.");
    bool parsed = false;
    const qlonglong count = QString::fromStdString(*children).toLongLong(&parsed);
    // Digits that do not parse, such as a number beyond 64 bits, leave the count at 0 while the
    // row and its text still appear.
    node.processCount = parsed ? count : 0;
    node.statusLabel = "delegating";
    node.emphasis = NodeEmphasis::warning;
    out.push_back(std::move(node));
  }
  if (auto approval = statusApprovalDetail(detail)) {
    TreeNode node = derived("Pending approval", std::move(*approval));
    node.statusLabel = "approval-needed";
    node.emphasis = NodeEmphasis::critical;
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<TreeNode> buildTree(const EntitySnapshot& entity, std::span<const EntitySnapshot> allEntities,
                                std::span<const EntitySnapshot> seedEntities) {
  return buildTreeOver(entity, allEntities, relatedEntityIndices(seedEntities, allEntities));
}

// The positions in related must be valid for allEntities. Processes come from the related
// entities, adapter contexts only from the entity itself.
std::vector<TreeNode> buildTreeOver(const EntitySnapshot& entity, std::span<const EntitySnapshot> allEntities,
                                    std::span<const std::size_t> related) {
  std::vector<RelatedComponent> processes;
  for (const std::size_t i : related) {
    const EntitySnapshot& owner = allEntities[i];
    // Decided by id and not by address, since entity may be a separate copy of the one in the
    // list.
    const bool primary = owner.entity_id == entity.entity_id;
    for (const auto& component : owner.components) {
      if (component.kind != ComponentKind::AdapterContext) processes.push_back({&component, owner.display_name, primary});
    }
  }
  // Filled completely before any parent is resolved, because a child may be listed ahead of its
  // parent.
  std::unordered_set<std::uint32_t> knownPids;
  for (const auto& process : processes) {
    if (process.component->process_id) knownPids.insert(*process.component->process_id);
  }

  std::vector<const ComponentSnapshot*> sessions;
  std::vector<const ComponentSnapshot*> otherAdapters;
  for (const auto& component : entity.components) {
    if (component.kind != ComponentKind::AdapterContext) continue;
    const bool session =
        component.adapter_context && component.adapter_context->kind == AdapterContextKind::TarnelSession;
    (session ? sessions : otherAdapters).push_back(&component);
  }

  ProcessChildren children;
  std::vector<RelatedComponent> roots;
  for (const auto& process : processes) {
    const auto parent = parentPidFromSummary(process.component->parent_summary);
    // A parent pid counts only if a related process has it. With pids 100 and 200 known, a process
    // under 100 is nested and one under 1 becomes a root.
    if (parent && knownPids.contains(*parent)) {
      children[*parent].push_back(process);
    } else {
      roots.push_back(process);
    }
  }

  // Built only now that children is complete, and shared by all the steps below.
  TreeWalk walk(children);
  // Keyed by pid: of two roots sharing one, the first one's aggregate stands for both.
  std::unordered_map<std::uint32_t, SubtreeAggregate> rootAggregates;
  // One part for each distinct root pid, so a pid listed under two entities enters the session
  // totals once.
  std::vector<SubtreeAggregate> sessionParts;
  for (const auto& root : roots) {
    // A root without a pid has no key; it is still ordered and given a row below but adds nothing
    // to the session totals.
    if (!root.component->process_id) continue;
    const SubtreeAggregate aggregate = walk.aggregate(root);
    if (rootAggregates.try_emplace(*root.component->process_id, aggregate).second) sessionParts.push_back(aggregate);
  }
  std::vector<SubtreeAggregate> rootOrderAggregates;
  rootOrderAggregates.reserve(roots.size());
  for (const auto& root : roots) {
    const auto& pid = root.component->process_id;
    const auto found = pid ? rootAggregates.find(*pid) : rootAggregates.end();
    // Roots without a pid are summed here, which keeps this list parallel to roots as ordered
    // requires.
    rootOrderAggregates.push_back(found != rootAggregates.end() ? found->second : walk.aggregate(root));
  }
  const std::vector<RelatedComponent> sortedRoots = walk.ordered(roots, std::move(rootOrderAggregates));

  std::vector<TreeNode> rows;
  const bool hasSession = !sessions.empty();
  if (hasSession) {
    // Each session row shows these same totals, since processes are not assigned to a particular
    // session.
    const SubtreeAggregate totals = aggregateTotals(sessionParts);
    for (const ComponentSnapshot* session : sessions) {
      TreeNode row = adapterRow(*session, 0, true);
      row.cpuPercent = totals.cpuPercent;
      row.memoryBytes = totals.memoryBytes;
      row.processCount = totals.processCount;
      rows.push_back(std::move(row));
      for (auto& derived : syntheticTarnelNodes(*session, 1)) rows.push_back(std::move(derived));
      // The roots move down to depth 1 and lose their root mark because the session row is now the
      // top. With two sessions the process rows appear under both.
      for (const auto& root : sortedRoots) walk.append(root, 1, false, rows);
    }
  } else {
    // Without a session the processes are themselves the top rows.
    for (const auto& root : sortedRoots) walk.append(root, 0, true, rows);
  }

  for (const ComponentSnapshot* adapter : otherAdapters) {
    // Placed after all process rows: one level down, following the last session's rows, when there
    // is a session, else as top rows of their own. They carry no load figures.
    TreeNode row = adapterRow(*adapter, hasSession ? 1 : 0, !hasSession);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace halvern_ui
