// The snapshot, host and entity-family tools through the MCP TypeScript SDK's client,
// against the real engine in the engine host's temporary HOME.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

const sdkPackage = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkPackage)) {
  throw new Error('the MCP SDK is not installed in engine/halvern-mcp/tests/sdk: run scripts/setup (npm ci there)');
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { UnixSocketClientTransport } = await import('./unix_socket_transport.js');
const { startEngineHost } = await import('./engine_host.js');

const SIZE_NOTE = /^Structured result attached \((\d+) bytes JSON\)\.$/;

// A success: passes the SDK's result validation (callTool parses it), carries an object
// as structured content and, as its text, that object's indented JSON or the size note.
function checkSuccess(result, label) {
  assert.notEqual(result.isError, true, `${label}: ${result.content?.[0]?.text}`);
  const sc = result.structuredContent;
  assert.equal(typeof sc, 'object', label);
  assert.ok(sc !== null && !Array.isArray(sc), label);
  assert.equal(result.content.length, 1, label);
  assert.equal(result.content[0].type, 'text', label);
  const text = result.content[0].text;
  const note = SIZE_NOTE.exec(text);
  if (note) {
    assert.ok(Number(note[1]) > 8192, `${label}: a size note for ${note[1]} bytes`);
  } else {
    assert.deepEqual(JSON.parse(text), sc, label);
    assert.ok(!text.endsWith('\n'), label);
    if (Object.keys(sc).length > 0) assert.match(text, /^\{\n {2}"/, label);
  }
  return sc;
}

test('the snapshot tools through the SDK', async (t) => {
  const host = await startEngineHost();
  const errors = [];
  const client = new Client({ name: 'halvern-snapshot-tools-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(error);
  await client.connect(new UnixSocketClientTransport(host.socketPath));
  t.after(async () => {
    await client.close();
    await host.stop();
  });
  const call = (name, args = {}) => client.callTool({ name, arguments: args });

  // The first waiting call waits for the engine's first publication.
  const first = checkSuccess(await call('halvern_current_snapshot', { entity_limit: 1 }), 'entity_limit 1');
  assert.equal(first.updated, true);
  assert.equal(first.sequence, first.snapshot.sequence);
  assert.ok(first.snapshot.entities.length <= 1);

  await t.test('every tool answers with an object', async () => {
    const calls = [
      ['halvern_host_alerts', {}],
      ['halvern_runtime_lag', {}],
      ['halvern_host_summary', { top_entities: 3 }],
      ['halvern_recent_changes', { window_minutes: 0 }],
      ['halvern_capability_status', {}],
      ['halvern_current_snapshot', {}],
    ];
    for (const [name, args] of calls) {
      const sc = checkSuccess(await call(name, args), name);
      if (name !== 'halvern_runtime_lag' && name !== 'halvern_current_snapshot') {
        assert.equal(typeof sc.captured_at_millis, 'number', name);
      }
    }
    const summary = checkSuccess(await call('halvern_host_summary', { top_entities: 0 }), 'top_entities 0');
    assert.ok(summary.top_entities.length <= 1);
    const changes = checkSuccess(await call('halvern_recent_changes', { window_minutes: 0 }), 'window 0');
    assert.equal(changes.window_minutes, 0);
    const status = checkSuccess(await call('halvern_capability_status'), 'capability status');
    assert.deepEqual(Object.keys(status.counts), ['critical', 'ok', 'warning']);
  });

  await t.test('permission rows in this platform words, under the kind names callers key on', async () => {
    // No application answers the probes here, so the rows keep the details they start with.
    // The snapshot names kinds by their wire names, the status tool by their variant names.
    const rows = [
      {
        kind: 'accessibility',
        variant: 'Accessibility',
        detail:
          "Not checked yet. Use Request / Refresh to read the active window's title from the X server " +
          '(_NET_ACTIVE_WINDOW) for richer window and UI context.',
      },
      {
        kind: 'full-disk-access',
        variant: 'FullDiskAccess',
        detail:
          'Not checked yet. Use Request / Refresh to verify visibility of protected system data (other ' +
          "users' processes, the system journal).",
      },
      {
        kind: 'apple-automation',
        variant: 'AppleAutomation',
        detail: 'Not checked yet. Use Request / Refresh to probe D-Bus automation for scriptable app context.',
      },
    ];
    const latest = checkSuccess(await call('halvern_current_snapshot', { entity_limit: 1 }), 'latest');
    const status = checkSuccess(await call('halvern_capability_status'), 'capability status');
    for (const { kind, variant, detail } of rows) {
      const snapshotRow = latest.snapshot.capabilities.find((item) => item.kind === kind);
      assert.ok(snapshotRow, `the snapshot lists ${kind}`);
      assert.equal(snapshotRow.detail, detail, kind);
      assert.equal(snapshotRow.state, 'unknown', kind);
      const statusRow = status.capabilities.find((item) => item.kind === variant);
      assert.ok(statusRow, `capability status lists ${variant}`);
      assert.equal(statusRow.detail, detail, variant);
    }
  });

  await t.test('top findings answer, or fail with the history store text', async () => {
    const result = await call('halvern_top_findings', { limit: 3 });
    if (result.isError) {
      assert.equal(result.structuredContent, undefined);
      assert.equal(typeof result.content[0].text, 'string');
    } else {
      const sc = checkSuccess(result, 'top findings');
      assert.ok(sc.findings.length <= 3);
    }
  });

  await t.test('polling by sequence', async () => {
    // A tick may publish between two calls: then the answer is a newer snapshot, never
    // an older one, and the next poll uses its sequence.
    let last = first.sequence;
    let notUpdated = null;
    for (let attempt = 0; attempt < 10 && !notUpdated; ++attempt) {
      const reply = checkSuccess(await call('halvern_current_snapshot', { last_sequence: last }), 'poll');
      if (reply.updated) {
        assert.ok(reply.sequence > last);
        last = reply.sequence;
      } else {
        notUpdated = reply;
      }
    }
    assert.ok(notUpdated, 'every poll saw a new tick');
    assert.deepEqual(Object.keys(notUpdated).sort(), ['sequence', 'updated']);
    assert.equal(notUpdated.updated, false);
    assert.ok(notUpdated.sequence >= last);

    // A sequence from before an engine restart starts the client over.
    const reset = checkSuccess(
      await call('halvern_current_snapshot', { last_sequence: last + 1_000_000, entity_limit: 1 }), 'reset');
    assert.equal(reset.updated, true);
    assert.ok(reset.sequence < last + 1_000_000);
    assert.ok(reset.snapshot.entities.length <= 1);
  });

  await t.test('entity details and the group tree of the first entity', async () => {
    const unknown = await call('halvern_entity_details', { entity_id: 'no-such-entity' });
    assert.equal(unknown.isError, true);
    assert.deepEqual(unknown.content, [{ type: 'text', text: 'Unknown entity_id: no-such-entity' }]);
    const unknownTree = await call('halvern_entity_group_tree', { entity_id: 'no-such-entity' });
    assert.equal(unknownTree.isError, true);
    assert.equal(unknownTree.content[0].text, 'Unknown entity_id: no-such-entity');

    const latest = checkSuccess(await call('halvern_current_snapshot', { entity_limit: 1 }), 'latest');
    const [entity] = latest.snapshot.entities;
    if (!entity) {
      t.diagnostic('the engine sees no entity on this machine');
      return;
    }
    // The entity may have gone by the next tick; only a present one is checked.
    const details = await call('halvern_entity_details', { entity_id: entity.entity_id });
    if (!details.isError) assert.equal(checkSuccess(details, 'details').entity_id, entity.entity_id);
    const tree = await call('halvern_entity_group_tree', { entity_id: entity.entity_id });
    if (!tree.isError) {
      const sc = checkSuccess(tree, 'group tree');
      assert.equal(sc.root_entity_id, entity.entity_id);
      assert.equal(sc.tree.relation, 'selected-root');
      assert.equal(sc.grouped_entity_count, sc.tree.children.length + 1);
      for (const child of sc.tree.children) assert.deepEqual(child.children, []);
      assert.deepEqual(sc.relations, [...sc.relations].sort());
    }
  });

  assert.deepEqual(errors, []);
});
