// The history, process and runtime tools through the MCP SDK's client against the
// engine host: every one of the nineteen answers, long ones within a raised timeout,
// actions only on a child this test started.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';

const sdkPackage = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkPackage)) {
  throw new Error('the MCP SDK is not installed in engine/halvern-mcp/tests/sdk: run scripts/setup (npm ci there)');
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { UnixSocketClientTransport } = await import('./unix_socket_transport.js');
const { startEngineHost } = await import('./engine_host.js');

const longCall = { timeout: 120_000 };

async function call(client, name, args = {}, options = undefined) {
  return client.callTool({ name, arguments: args }, undefined, options);
}

// The structured report of a successful call.
async function report(client, name, args = {}, options = undefined) {
  const result = await call(client, name, args, options);
  assert.notEqual(result.isError, true, `${name}: ${result.content?.[0]?.text}`);
  assert.equal(typeof result.structuredContent, 'object', name);
  return result.structuredContent;
}

// A child in a process group of its own, ended with its group.
function startChild() {
  // Busy, so the engine's top-N cut keeps it in the snapshot.
  const child = spawn('sh', ['-c', 'while :; do :; done'], { detached: true, stdio: 'ignore' });
  return {
    pid: child.pid,
    exited: new Promise((resolve) => child.once('exit', resolve)),
    kill() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    },
  };
}

// The entity of the current snapshot that holds pid, waiting a few ticks for the engine
// to see it; else the snapshot's first entity. A busy machine's top-N cut may leave an
// idle child out of every snapshot, and the entity tools only need some entity.
async function entityForPid(client, pid) {
  let first;
  for (let i = 0; i < 10; ++i) {
    const envelope = await report(client, 'halvern_current_snapshot');
    const entities = envelope.snapshot?.entities ?? [];
    const entity = entities.find((e) => e.components?.some((c) => c.process_id === pid));
    if (entity) return { entity, holdsChild: true };
    first ??= entities[0];
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return { entity: first, holdsChild: false };
}

test('history, process and runtime tools through the SDK', async (t) => {
  const host = await startEngineHost();
  const client = new Client({ name: 'halvern-sdk-history-process', version: '1.0.0' });
  await client.connect(new UnixSocketClientTransport(host.socketPath));
  const child = startChild();
  t.after(async () => {
    child.kill();
    await client.close();
    await host.stop();
  });

  await t.test('history tools', async () => {
    const now = Date.now();
    const page = await report(client, 'halvern_history_page', { start_millis: 0, end_millis: now, limit: 100000 });
    assert.equal(page.returned, page.snapshots.length);
    assert.ok(page.returned <= 500);
    const summary = await report(client, 'halvern_history_summary', { start_millis: 0, end_millis: now });
    assert.ok('range_count' in summary && 'oldest_millis' in summary);
    const quality = await report(client, 'halvern_history_data_quality', { window_hours: 1 });
    assert.ok('sampled_snapshots' in quality);
    const health = await report(client, 'halvern_history_store_health', { window_hours: 1 });
    assert.ok('range' in health);
    // A fresh store may hold nothing yet: then these two answer with their texts.
    const reboot = await call(client, 'halvern_reboot_report', {});
    if (reboot.isError) {
      assert.equal(reboot.content[0].text, 'No persisted snapshots were available for that reboot report window.');
    } else {
      assert.ok('sessions' in reboot.structuredContent);
    }
    const diff = await call(client, 'halvern_diff_snapshots', { before_millis: 1, after_millis: now });
    assert.equal(diff.isError, true);
    assert.equal(diff.content[0].text, 'No persisted snapshot found at or before 1.');
  });

  await t.test('process tools on a child this test started', async () => {
    const { entity, holdsChild } = await entityForPid(client, child.pid);
    assert.ok(entity, 'the snapshot holds no entity');
    // Entities come and go between snapshots: an entity picked a moment ago may be gone.
    let tree;
    for (let i = 0; i < 10 && !tree; ++i) {
      const id = holdsChild ? entity.entity_id : (await entityForPid(client, child.pid)).entity.entity_id;
      const result = await call(client, 'halvern_entity_process_tree', { entity_id: id });
      if (!result.isError) tree = result.structuredContent;
      else assert.match(result.content[0].text, /^Unknown entity_id: /);
    }
    assert.equal(typeof tree?.root_entity_id, 'string');
    if (holdsChild) {
      await report(client, 'halvern_memory_breakdown', { entity_id: entity.entity_id, top_regions: 3 });
    } else {
      // Another entity's processes may be gone or unreadable by now: either answer will do.
      const memory = await call(client, 'halvern_memory_breakdown', { entity_id: entity.entity_id, top_regions: 3 });
      assert.equal(typeof memory.content[0].text, 'string');
    }
    await report(client, 'halvern_process_inspect', { pid: child.pid });
    await report(client, 'halvern_process_open_resources', { pid: child.pid, limit: 5 });
    const sample = await report(client, 'halvern_process_sample', { pid: child.pid, duration_seconds: 1 }, longCall);
    assert.ok(sample);
    // Profile only an entity that holds just this test's child.
    if (holdsChild && entity.components.filter((c) => c.kind === 'process').length <= 1) {
      await report(client, 'halvern_profile_entity', { entity_id: entity.entity_id, duration_seconds: 1 }, longCall);
      await report(client, 'halvern_wakeup_attribution', { entity_id: entity.entity_id, duration_seconds: 1 }, longCall);
    } else {
      const profile = await call(client, 'halvern_profile_entity', { entity_id: 'no-such-entity' });
      assert.equal(profile.content[0].text, 'Unknown entity_id: no-such-entity');
      const wakeups = await call(client, 'halvern_wakeup_attribution', { entity_id: 'no-such-entity' });
      assert.equal(wakeups.isError, true);
    }

    const preview = await report(client, 'halvern_process_action', { pid: child.pid, action: 'terminate' });
    assert.equal(preview.executed, false);
    const execute = {
      pid: child.pid,
      action: 'terminate',
      dry_run: false,
      action_id: preview.action_id,
      expected_targets: preview.target_identities,
      privileged_helper_approved: true,
    };
    // Whether or not a snapshot holds the child yet, the preview names it with the start
    // time and executable it has now, and the execution acts on it with them.
    assert.equal(typeof preview.target_identities[0].start_time_millis, 'number');
    assert.equal(typeof preview.target_identities[0].executable_path, 'string');
    const done = await report(client, 'halvern_process_action', execute, longCall);
    assert.equal(done.executed, true);
    assert.equal(done.privileged_helper_status, 'approved-but-unavailable');
    await child.exited;
    const history = await report(client, 'halvern_process_action_history', { window_minutes: 10 });
    assert.ok(history);
  });

  await t.test('runtime tools', async () => {
    const watch = await report(client, 'halvern_watch_self', { duration_seconds: 1, interval_millis: 250 }, longCall);
    assert.ok(watch.sample_count >= 2);
    const burst = await report(client, 'halvern_runtime_burst_explanation', { window_minutes: 0 });
    assert.equal(burst.window_minutes, 1);
    const health = await report(client, 'halvern_session_health');
    assert.ok(['info', 'warning', 'critical'].includes(health.overall));
    const ai = await report(client, 'halvern_ai_runtime_report', { history_limit: 100000 });
    assert.equal(ai.history_status, 'ok');
    assert.equal(ai.history_warning, null);
  });
});
