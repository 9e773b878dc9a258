// An MCP client transport over a Unix-domain stream socket, framed as the SDK's stdio
// transport frames: one JSON message per line.
import net from 'node:net';
import { ReadBuffer, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';

export class UnixSocketClientTransport {
  constructor(path) {
    this._path = path;
    this._readBuffer = new ReadBuffer();
    this._socket = undefined;
  }

  start() {
    return new Promise((resolve, reject) => {
      const socket = net.createConnection({ path: this._path });
      socket.once('connect', () => {
        socket.off('error', reject);
        socket.on('error', (error) => this.onerror?.(error));
        resolve();
      });
      socket.once('error', reject);
      socket.on('data', (chunk) => {
        this._readBuffer.append(chunk);
        for (;;) {
          let message;
          try {
            message = this._readBuffer.readMessage();
          } catch (error) {
            this.onerror?.(error);
            continue;
          }
          if (message === null) break;
          this.onmessage?.(message);
        }
      });
      socket.on('close', () => {
        this._readBuffer.clear();
        this._socket = undefined;
        this.onclose?.();
      });
      this._socket = socket;
    });
  }

  send(message) {
    return new Promise((resolve, reject) => {
      if (!this._socket) return reject(new Error('not connected'));
      this._socket.write(serializeMessage(message), (error) => (error ? reject(error) : resolve()));
    });
  }

  // The client hands over the version the server answered with.
  setProtocolVersion(version) {
    this.protocolVersion = version;
  }

  async close() {
    this._socket?.end();
  }
}
