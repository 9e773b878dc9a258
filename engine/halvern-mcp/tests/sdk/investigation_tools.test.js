// The investigation, diagnostics and export tools through the MCP SDK's client against
// a fresh engine host: every answer must pass the SDK's own result schema.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const sdkPackage = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkPackage)) {
  throw new Error('the MCP SDK is not installed in engine/halvern-mcp/tests/sdk: run scripts/setup (npm ci there)');
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { CallToolResultSchema } = await import('@modelcontextprotocol/sdk/types.js');
const { UnixSocketClientTransport } = await import('./unix_socket_transport.js');
const { startEngineHost } = await import('./engine_host.js');

async function connect(socketPath) {
  const errors = [];
  const client = new Client({ name: 'halvern-investigation-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(error);
  await client.connect(new UnixSocketClientTransport(socketPath));
  return { client, errors };
}

// The report of a successful call: its structured content, or the pretty text it was
// written from when the report is small enough.
function reportOf(result) {
  assert.equal(result.isError, undefined, JSON.stringify(result.content));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.equal(typeof result.structuredContent, 'object');
  if (!result.content[0].text.startsWith('Structured result attached (')) {
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  }
  return result.structuredContent;
}

test('the investigation, diagnostics and export tools', async (t) => {
  const host = await startEngineHost();
  const { client, errors } = await connect(host.socketPath);
  t.after(async () => {
    await client.close();
    await host.stop();
  });

  await t.test('halvern_investigation_bundle reports its caveats on a fresh engine', async () => {
    const bundle = reportOf(await client.callTool({ name: 'halvern_investigation_bundle', arguments: {} }));
    assert.equal(bundle.window_minutes, 30);
    assert.equal(bundle.window_end_millis - bundle.window_start_millis, 30 * 60000);
    assert.equal(bundle.history_diff, null);
    assert.ok(
      bundle.caveats.includes('No persisted snapshots were available inside the investigation window.'),
      JSON.stringify(bundle.caveats),
    );
    assert.ok(Array.isArray(bundle.diagnostics) && Array.isArray(bundle.process_trees));
  });

  await t.test('halvern_query_diagnostics answers pretty text without structured content', async () => {
    const result = await client.callTool({
      name: 'halvern_query_diagnostics',
      arguments: { limit: 5, include_persisted: true },
    });
    assert.equal(result.isError, undefined);
    assert.equal(result.structuredContent, undefined);
    assert.equal(result.content.length, 1);
    const text = result.content[0].text;
    const events = JSON.parse(text);
    assert.ok(Array.isArray(events) && events.length >= 1 && events.length <= 5, text);
    assert.equal(text, JSON.stringify(events, null, 2));
    for (const event of events) assert.match(event.id, /^diag-\d+$/);
    // The events as structured content would fail the SDK's schema.
    const asArray = { content: result.content, structuredContent: events };
    assert.equal(CallToolResultSchema.safeParse(asArray).success, false);

    const newest = JSON.parse(
      (await client.callTool({ name: 'halvern_query_diagnostics', arguments: {} })).content[0].text,
    );
    assert.ok(newest.length <= 1);
  });

  await t.test('halvern_diagnostics_overview, halvern_diagnostics_summary', async () => {
    const overview = reportOf(await client.callTool({ name: 'halvern_diagnostics_overview', arguments: {} }));
    assert.equal(overview.ring_capacity, 2000);
    assert.ok(overview.current_size >= 1);
    const summary = reportOf(await client.callTool({ name: 'halvern_diagnostics_summary', arguments: {} }));
    assert.equal(summary.limit, 25);
    assert.equal(summary.include_persisted, true);
    assert.ok(Array.isArray(summary.groups) && summary.groups.length >= 1);
    assert.deepEqual(summary.overview.ring_capacity, 2000);
  });

  await t.test('halvern_recommendations, halvern_explain_anomalies', async () => {
    const recommendations = reportOf(
      await client.callTool({ name: 'halvern_recommendations', arguments: { limit: 3 } }),
    );
    assert.ok(recommendations.captured_at_millis > 0);
    assert.ok(recommendations.recommendations.length <= 3);
    const explanations = reportOf(
      await client.callTool({ name: 'halvern_explain_anomalies', arguments: { limit: 0 } }),
    );
    assert.equal(explanations.captured_at_millis >= recommendations.captured_at_millis, true);
    assert.ok(explanations.explanations.length <= 1);
  });

  await t.test('halvern_support_bundle_manifest lists five sections', async () => {
    const manifest = reportOf(await client.callTool({ name: 'halvern_support_bundle_manifest', arguments: {} }));
    assert.equal(manifest.privacy_tier, 'redacted');
    assert.deepEqual(
      manifest.sections.map((section) => section.name),
      ['current_snapshot', 'runtime_lag', 'diagnostics_overview', 'history_summary', 'diagnostics_events'],
    );
    assert.equal(
      manifest.total_estimated_bytes,
      manifest.sections.reduce((sum, section) => sum + section.estimated_bytes, 0),
    );
    assert.ok(manifest.sections.every((section) => section.redacted === true));
    assert.equal(manifest.redaction_notes.length, 1);
  });

  await t.test('a redacted halvern_export_query holds no home path', async () => {
    const payload = reportOf(
      await client.callTool({
        name: 'halvern_export_query',
        arguments: {
          include_history: true,
          include_diagnostics: true,
          include_session_health: true,
          include_ai_runtime_report: true,
          history_limit: 100000,
        },
      }),
    );
    assert.equal(payload.privacyTier, 'redacted');
    assert.equal(payload.endMillis - payload.startMillis, 72 * 3600000);
    assert.equal(payload.sessionHealth.length, 7);
    assert.ok(payload.snapshot && payload.aiRuntimeReport && payload.history && payload.diagnostics);
    const printed = JSON.stringify(payload);
    // The host runs with a temporary home; the user's own home must not show either.
    for (const home of [path.dirname(path.dirname(host.socketPath)), os.userInfo().homedir]) {
      if (home && home !== '/') assert.equal(printed.includes(home), false, `${home} in the export`);
    }
  });

  assert.deepEqual(errors, []);
});
