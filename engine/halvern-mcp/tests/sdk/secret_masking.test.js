// Secrets planted in a child's command line and environment reach no MCP answer: every
// tool the server lists is called through the SDK's client against the engine host, and
// each answer (result or error) is searched for the planted values. Only the full export
// tier, which the user asks for with everything in it, shows them.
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

const PLANTED = ['PLANTED1', 'PLANTED2', 'PLANTED3', 'PLANTED4'];
const ARGV = ['--token=sk-ant-PLANTED1', '--password', 'PLANTED2', 'https://user:PLANTED3@host/'];
const MASKED = '--token=‹redacted› --password ‹redacted› https://user:‹redacted›@host/';
const longCall = { timeout: 120_000 };

// A busy child, so the engine's top-N cut keeps it, with the three argv forms after its
// script and the key in its environment.
function startChild() {
  const child = spawn('sh', ['-c', 'while :; do :; done', 'planted', ...ARGV], {
    detached: true,
    stdio: 'ignore',
    env: { ...process.env, ANTHROPIC_API_KEY: 'PLANTED4' },
  });
  return {
    pid: child.pid,
    kill() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    },
  };
}

// The whole answer as the client got it: the result, or the request error's text.
async function answer(client, name, args, options) {
  try {
    return JSON.stringify(await client.callTool({ name, arguments: args }, undefined, options));
  } catch (error) {
    return String(error?.message ?? error);
  }
}

async function entityOfChild(client, pid) {
  for (let i = 0; i < 20; ++i) {
    const result = await client.callTool({ name: 'halvern_current_snapshot', arguments: {} });
    const entities = result.structuredContent?.snapshot?.entities ?? [];
    const entity = entities.find((e) => e.components?.some((c) => c.process_id === pid));
    if (entity) return entity;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return undefined;
}

test('no MCP answer carries a planted secret', async (t) => {
  // Before the engine: its first discovery scan finds the child, later ones come seldom.
  const child = startChild();
  let host;
  let client;
  t.after(async () => {
    child.kill();
    await client?.close();
    await host?.stop();
  });
  host = await startEngineHost();
  client = new Client({ name: 'halvern-sdk-secret-masking', version: '1.0.0' });
  await client.connect(new UnixSocketClientTransport(host.socketPath));

  const entity = await entityOfChild(client, child.pid);
  assert.ok(entity, 'the engine never showed the planted child');
  const component = entity.components.find((c) => c.process_id === child.pid);
  // The answer still tells what runs, with the secrets masked.
  assert.ok(component.command_line.endsWith(`planted ${MASKED}`), component.command_line);
  const entityId = entity.entity_id;
  const soleProcess = entity.components.filter((c) => c.process_id != null).length <= 1;
  const sampled = soleProcess ? entityId : 'no-such-entity';
  const pid = child.pid;
  const now = Date.now();
  const everything = {
    include_history: true,
    include_diagnostics: true,
    include_session_health: true,
    include_ai_runtime_report: true,
  };

  const calls = {
    halvern_current_snapshot: {},
    halvern_host_summary: { top_entities: 50 },
    halvern_entity_details: { entity_id: entityId },
    halvern_runtime_lag: {},
    halvern_watch_self: { duration_seconds: 1, interval_millis: 250, include_memory_breakdown: false },
    halvern_runtime_burst_explanation: {},
    halvern_diff_snapshots: { before_millis: now - 60_000, after_millis: now + 60_000 },
    halvern_reboot_report: {},
    halvern_explain_anomalies: {},
    halvern_entity_process_tree: { entity_id: entityId },
    halvern_top_findings: {},
    halvern_host_alerts: {},
    halvern_investigation_bundle: { entity_ids: [entityId], include_process_trees: true },
    halvern_entity_group_tree: { entity_id: entityId },
    halvern_ai_runtime_report: {},
    halvern_recent_changes: {},
    halvern_capability_status: {},
    halvern_history_summary: { start_millis: 0, end_millis: now + 60_000 },
    halvern_history_page: { start_millis: 0, end_millis: now + 60_000 },
    halvern_history_store_health: {},
    halvern_history_data_quality: {},
    halvern_memory_breakdown: { entity_id: entityId, top_regions: 3 },
    halvern_profile_entity: { entity_id: sampled, duration_seconds: 1 },
    halvern_wakeup_attribution: { entity_id: sampled, duration_seconds: 1 },
    halvern_process_inspect: { pid },
    halvern_process_open_resources: { pid, limit: 5 },
    halvern_process_sample: { pid, duration_seconds: 1 },
    halvern_process_action: { pid, action: 'lower-priority' },
    halvern_process_action_history: {},
    halvern_diagnostics_overview: {},
    halvern_diagnostics_summary: {},
    halvern_query_diagnostics: { include_persisted: true },
    halvern_support_bundle_manifest: {},
    halvern_recommendations: {},
    halvern_session_health: {},
    halvern_export_query: { privacy_tier: 'operator-mode', ...everything },
  };

  await t.test('the table calls every listed tool', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), Object.keys(calls).sort());
  });

  await t.test('every answer is searched for the planted values', async () => {
    for (const [name, args] of Object.entries(calls)) {
      const text = await answer(client, name, args, longCall);
      for (const planted of PLANTED) assert.equal(text.includes(planted), false, `${planted} in ${name}: ${text}`);
    }
    for (const privacy_tier of ['redacted', 'operator-mode']) {
      const text = await answer(client, 'halvern_export_query', { privacy_tier, ...everything });
      for (const planted of PLANTED) assert.equal(text.includes(planted), false, `${planted} in ${privacy_tier}`);
    }
  });

  await t.test('the inspection masks the environment and the command line', async () => {
    const report = (await client.callTool({ name: 'halvern_process_inspect', arguments: { pid } })).structuredContent;
    assert.ok(report.command_line.endsWith(MASKED), report.command_line);
    const key = report.environment.find((entry) => entry.key === 'ANTHROPIC_API_KEY');
    assert.deepEqual(key, { key: 'ANTHROPIC_API_KEY', value: '‹redacted · 8 chars›' });
  });

  // Arguments are masked as they are read, so even the full tier, which keeps every
  // other text, never holds them.
  await t.test('the full export tier holds no planted secret either', async () => {
    const text = await answer(client, 'halvern_export_query', { privacy_tier: 'full' });
    assert.ok(text.includes('--token'), 'the flags are kept');
    for (const planted of PLANTED) assert.equal(text.includes(planted), false, planted);
  });
});
