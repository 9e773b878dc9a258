// The tool catalogue as the MCP TypeScript SDK's client sees it: the listed tools pass
// the SDK's own result validation, every input schema compiles with the JSON-schema
// validator the SDK ships, and undecodable arguments come back as -32602 request errors.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

const sdkPackage = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkPackage)) {
  throw new Error('the MCP SDK is not installed in engine/halvern-mcp/tests/sdk: run scripts/setup (npm ci there)');
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { McpError } = await import('@modelcontextprotocol/sdk/types.js');
const ajvModule = await import('ajv');
const Ajv = ajvModule.default.default ?? ajvModule.default;
const { UnixSocketClientTransport } = await import('./unix_socket_transport.js');
const { startEngineHost } = await import('./engine_host.js');

async function connect(socketPath) {
  const errors = [];
  const client = new Client({ name: 'halvern-catalogue-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(error);
  await client.connect(new UnixSocketClientTransport(socketPath));
  return { client, errors };
}

async function assertInvalidArguments(promise, message) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof McpError, `not an McpError: ${error}`);
    assert.equal(error.code, -32602);
    assert.equal(error.message, `MCP error -32602: invalid tool arguments: ${message}`);
    return true;
  });
}

test('the tool catalogue through the SDK client', async (t) => {
  const host = await startEngineHost();
  const { client, errors } = await connect(host.socketPath);
  t.after(async () => {
    await client.close();
    await host.stop();
  });

  await t.test('listTools passes the SDK validation with 36 tools in catalogue order', async () => {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(nextCursor, undefined);
    assert.equal(tools.length, 36);
    assert.equal(tools[0].name, 'halvern_current_snapshot');
    assert.equal(tools[27].name, 'halvern_process_action');
    assert.equal(tools[35].name, 'halvern_export_query');
    assert.deepEqual(tools[27].inputSchema.required, ['pid', 'action']);
    assert.match(tools[27].description, /whether Linux accepted the command/);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
    }
  });

  await t.test('every input schema compiles in strict mode and judges sample arguments', async () => {
    const ajv = new Ajv({ strict: true, allErrors: true });
    const { tools } = await client.listTools();
    const validators = new Map(tools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));
    assert.equal(validators.size, 36);
    const action = validators.get('halvern_process_action');
    assert.equal(action({ pid: 4242, action: 'terminate', expected_targets: [{ pid: 4242, nice_value: -5 }] }), true);
    assert.equal(action({ pid: 4242 }), false);
    assert.equal(action({ pid: 4242, action: 'nap' }), false);
    assert.equal(action({ pid: 4242, action: 'resume', restore_nice_value: -21 }), false);
    const query = validators.get('halvern_query_diagnostics');
    assert.equal(query({ subsystem: 'adapter-vs-code', since_millis: 0 }), true);
    assert.equal(query({ subsystem: 'adapter-vscode' }), false);
    assert.equal(validators.get('halvern_runtime_lag')({ anything: 1 }), false);
  });

  await t.test('a negative limit is a -32602 request error naming the value', async () => {
    await assertInvalidArguments(
      client.callTool({ name: 'halvern_recommendations', arguments: { limit: -1 } }),
      'invalid value: integer `-1`, expected u64');
  });

  await t.test('a missing required key is a -32602 request error naming the field', async () => {
    await assertInvalidArguments(
      client.callTool({ name: 'halvern_entity_details', arguments: {} }),
      'missing field `entity_id`');
    await assertInvalidArguments(
      client.callTool({ name: 'halvern_process_action', arguments: { pid: 123 } }),
      'missing field `action`');
  });

  await t.test('a name in another case is an unknown tool', async () => {
    const result = await client.callTool({ name: 'HALVERN_RUNTIME_LAG', arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [{ type: 'text', text: 'Unknown tool: HALVERN_RUNTIME_LAG' }]);
  });

  await t.test('no transport errors', () => {
    assert.deepEqual(errors, []);
  });
});
