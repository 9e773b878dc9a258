// Starts halvern_engine_host in temporary HOME and XDG folders and waits until it
// prints the socket path it listens on. Closing its standard input stops it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const hostPath = process.env.HALVERN_ENGINE_HOST;

export async function startEngineHost() {
  if (!hostPath) throw new Error('HALVERN_ENGINE_HOST names no engine host executable');
  const root = mkdtempSync(path.join(tmpdir(), 'halvern-sdk-'));
  const socketPath = path.join(root, 'run', 'mcp.sock');
  const env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_STATE_HOME: path.join(root, 'state'),
  };
  delete env.HALVERN_MCP_SOCKET_PATH;
  const child = spawn(hostPath, [socketPath], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const lines = readline.createInterface({ input: child.stdout });
  try {
    const first = await new Promise((resolve, reject) => {
      lines.once('line', resolve);
      exited.then(({ code, signal }) =>
        reject(new Error(`engine host ended before listening (${code ?? signal}): ${stderr}`)));
    });
    if (first !== socketPath) throw new Error(`engine host printed "${first}", expected "${socketPath}"`);
  } catch (error) {
    child.stdin.end();
    await exited;
    rmSync(root, { recursive: true, force: true });
    throw error;
  }

  return {
    socketPath,
    exited,
    stderr: () => stderr,
    // Ends the host through its standard input and waits for its exit.
    async stop() {
      child.stdin.end();
      const status = await exited;
      rmSync(root, { recursive: true, force: true });
      return status;
    },
  };
}
