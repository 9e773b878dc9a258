// The MCP TypeScript SDK's stdio client through the halvern-mcp bridge to the real engine
// host: the client spawns `halvern-mcp <socket>` as an AI client does.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const sdkPackage = new URL('./node_modules/@modelcontextprotocol/sdk/package.json', import.meta.url);
if (!existsSync(sdkPackage)) {
  throw new Error('the MCP SDK is not installed in engine/halvern-mcp/tests/sdk: run scripts/setup (npm ci there)');
}
const bridgePath = process.env.HALVERN_MCP_BRIDGE;
if (!bridgePath) throw new Error('HALVERN_MCP_BRIDGE names no halvern-mcp executable');
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { default: Ajv } = await import('ajv');
const { startEngineHost } = await import('./engine_host.js');

// Tool calls may sample or scan for a while.
const kCallTimeout = { timeout: 180_000 };

async function connect(socketPath) {
  const errors = [];
  let stderr = '';
  const transport = new StdioClientTransport({ command: bridgePath, args: [socketPath], stderr: 'pipe' });
  transport.stderr?.on('data', (chunk) => (stderr += chunk));
  const client = new Client({ name: 'halvern-bridge-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  return { client, transport, errors, stderr: () => stderr };
}

// A minimal value a schema accepts. Process ids point at a child of this test, so an
// action tool can only ever reach that child; paths stay in a temporary folder.
function minimalValue(name, schema, context) {
  if (schema === undefined || schema === null || typeof schema !== 'object') return null;
  if (schema.const !== undefined) return schema.const;
  if (Array.isArray(schema.enum) && schema.enum.length > 0) return schema.enum[0];
  if (schema.default !== undefined) return schema.default;
  for (const key of ['anyOf', 'oneOf']) {
    if (Array.isArray(schema[key]) && schema[key].length > 0) {
      const branch = schema[key].find((option) => option.type !== 'null') ?? schema[key][0];
      return minimalValue(name, branch, context);
    }
  }
  const type = Array.isArray(schema.type) ? schema.type.find((t) => t !== 'null') : schema.type;
  const wantsPid = /pid/i.test(name);
  switch (type) {
    case 'integer':
    case 'number': {
      if (wantsPid) return context.pid;
      let value = schema.minimum ?? (schema.exclusiveMinimum !== undefined ? schema.exclusiveMinimum + 1 : 1);
      if (schema.maximum !== undefined && value > schema.maximum) value = schema.maximum;
      return value;
    }
    case 'boolean':
      return false;
    case 'string': {
      if (wantsPid) return String(context.pid);
      if (/path|file|folder|dir/i.test(name)) return path.join(context.folder, name);
      const text = 'halvern';
      return schema.minLength > text.length ? text.padEnd(schema.minLength, 'x') : text;
    }
    case 'array': {
      const count = schema.minItems ?? 0;
      return Array.from({ length: count }, () => minimalValue(name, schema.items, context));
    }
    case 'object':
    default:
      return minimalObject(schema, context);
  }
}

function minimalObject(schema, context) {
  const value = {};
  for (const key of schema?.required ?? []) value[key] = minimalValue(key, schema.properties?.[key], context);
  return value;
}

test('the SDK stdio client through halvern-mcp against the engine host', async (t) => {
  const host = await startEngineHost();
  const folder = mkdtempSync(path.join(tmpdir(), 'halvern-bridge-'));
  const target = spawn('sleep', ['600'], { stdio: 'ignore' });
  t.after(async () => {
    target.kill('SIGKILL');
    rmSync(folder, { recursive: true, force: true });
    await host.stop();
  });
  const { client, errors, stderr } = await connect(host.socketPath);
  t.after(() => client.close());

  await t.test('initialize: server info and capabilities', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'halvern', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), {
      prompts: { listChanged: false },
      resources: { listChanged: false, subscribe: false },
      tools: { listChanged: false },
    });
    assert.deepEqual(await client.ping(), {});
  });

  let tools = [];
  await t.test('listTools: every schema compiles', async () => {
    ({ tools } = await client.listTools());
    assert.ok(Array.isArray(tools));
    const names = new Set(tools.map((tool) => tool.name));
    assert.equal(names.size, tools.length, 'tool names are unique');
    const ajv = new Ajv({ strict: false });
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
      if (tool.outputSchema) assert.doesNotThrow(() => ajv.compile(tool.outputSchema), tool.name);
    }
    t.diagnostic(`${tools.length} tools listed`);
  });

  await t.test('callTool: every listed tool answers a valid result', async () => {
    const context = { pid: target.pid, folder };
    for (const tool of tools) {
      const args = minimalObject(tool.inputSchema, context);
      // The SDK checks the result's shape and any structured content against the output schema.
      const result = await client.callTool({ name: tool.name, arguments: args }, undefined, kCallTimeout);
      assert.ok(Array.isArray(result.content), tool.name);
      if (result.isError) t.diagnostic(`${tool.name}: ${result.content.map((c) => c.text).join(' ')}`);
    }
  });

  await t.test('an unknown tool is answered, not dropped', async () => {
    const result = await client.callTool({ name: 'halvern_no_such_tool', arguments: {} });
    assert.equal(result.isError, true);
  });

  assert.deepEqual(errors, [], stderr());
});

// The bridge run by hand: raw bytes in, raw bytes out.
function runBridge(socketPath) {
  const child = spawn(bridgePath, [socketPath], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = Buffer.alloc(0);
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout = Buffer.concat([stdout, chunk])));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
  return { child, exited, stdout: () => stdout.toString('utf8'), stderr: () => stderr };
}

function contentLength(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
}

// Splits Content-Length frames; throws on anything else.
function parseFrames(text) {
  const frames = [];
  let rest = Buffer.from(text, 'utf8');
  while (rest.length > 0) {
    const end = rest.indexOf('\r\n\r\n');
    assert.ok(end > 0, `a header block in ${rest.toString()}`);
    const match = /^Content-Length: (\d+)$/i.exec(rest.subarray(0, end).toString());
    assert.ok(match, rest.subarray(0, end).toString());
    const length = Number(match[1]);
    frames.push(JSON.parse(rest.subarray(end + 4, end + 4 + length).toString('utf8')));
    rest = rest.subarray(end + 4 + length);
  }
  return frames;
}

test('raw framings and a half-closed input through the bridge', async (t) => {
  const host = await startEngineHost();
  t.after(async () => {
    await host.stop();
  });

  await t.test('Content-Length frames pipelined, then the input ends', async () => {
    const bridge = runBridge(host.socketPath);
    const initialize = {
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
    };
    bridge.child.stdin.write(Buffer.concat([contentLength(initialize), contentLength({ jsonrpc: '2.0', id: 2, method: 'ping' })]));
    bridge.child.stdin.end();
    const { code } = await bridge.exited;
    assert.equal(code, 0, bridge.stderr());
    const frames = parseFrames(bridge.stdout());
    assert.deepEqual(frames.map((frame) => frame.id), [1, 2]);
    assert.equal(frames[0].result.serverInfo.name, 'halvern');
    assert.deepEqual(frames[1].result, {});
    assert.equal(bridge.stderr(), '');
  });

  await t.test('newline-delimited JSON with the input closed at once', async () => {
    const bridge = runBridge(host.socketPath);
    bridge.child.stdin.end(`${JSON.stringify({ jsonrpc: '2.0', id: 'a', method: 'tools/list' })}\n`);
    const { code } = await bridge.exited;
    assert.equal(code, 0, bridge.stderr());
    const lines = bridge.stdout().split('\n');
    assert.equal(lines.at(-1), '');
    assert.equal(lines.length, 2);
    const reply = JSON.parse(lines[0]);
    assert.equal(reply.id, 'a');
    assert.ok(Array.isArray(reply.result.tools));
  });
});
