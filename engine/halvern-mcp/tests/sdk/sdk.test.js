// The MCP TypeScript SDK's client against the real engine, through the engine host and
// a Unix-socket transport.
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

// A connected client whose transport errors are collected instead of thrown away.
async function connect(socketPath) {
  const errors = [];
  const client = new Client({ name: 'halvern-sdk-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(error);
  const transport = new UnixSocketClientTransport(socketPath);
  let closed = false;
  const closedPromise = new Promise((resolve) => {
    client.onclose = () => {
      closed = true;
      resolve();
    };
  });
  await client.connect(transport);
  return { client, transport, errors, isClosed: () => closed, closed: closedPromise };
}

test('the SDK client against the engine host', async (t) => {
  const host = await startEngineHost();
  t.after(async () => {
    await host.stop();
  });

  await t.test('connect: server info, protocol version and capabilities', async () => {
    const { client, transport, errors } = await connect(host.socketPath);
    assert.deepEqual(client.getServerVersion(), { name: 'halvern', version: '0.1.0' });
    assert.equal(transport.protocolVersion, '2024-11-05');
    assert.deepEqual(client.getServerCapabilities(), {
      prompts: { listChanged: false },
      resources: { listChanged: false, subscribe: false },
      tools: { listChanged: false },
    });
    assert.deepEqual(await client.ping(), {});
    assert.deepEqual((await client.listPrompts()).prompts, []);
    assert.deepEqual((await client.listResources()).resources, []);
    await client.close();
    assert.deepEqual(errors, []);
  });

  await t.test('two clients at once', async () => {
    const first = await connect(host.socketPath);
    const second = await connect(host.socketPath);
    const rounds = [];
    for (let i = 0; i < 20; ++i) rounds.push(first.client.ping(), second.client.ping());
    const replies = await Promise.all(rounds);
    assert.equal(replies.length, 40);
    for (const reply of replies) assert.deepEqual(reply, {});
    await Promise.all([first.client.close(), second.client.close()]);
    assert.deepEqual([...first.errors, ...second.errors], []);
  });
});

test('a client sees the connection close when the host stops', async () => {
  const host = await startEngineHost();
  const { client, errors, isClosed, closed } = await connect(host.socketPath);
  assert.deepEqual(await client.ping(), {});
  assert.equal(isClosed(), false);
  const status = await host.stop();
  await closed;
  assert.equal(status.code, 0, host.stderr());
  assert.deepEqual(errors, []);
});
