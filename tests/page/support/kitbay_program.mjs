// The real Linux program in a fresh folder of its own (the executable and
// resources/ copied there), started with a known administrator password and
// a stand-in xdg-open, so that its start opens no browser.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, rmSync, writeFileSync, chmodSync, copyFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const PORT = 5823;   // the program has no setting for its port

function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startKitbay({ program, resources, adminPassword }) {
  // Another program's test on this machine may still be giving the port up.
  for (let tries = 0; await portAccepts(PORT); tries++) {
    if (tries >= 600) throw new Error(`port ${PORT} is taken by another program (a running kitbay server?); the page tests need it free`);
    await pause(100);
  }
  const folder = mkdtempSync(path.join(os.tmpdir(), 'kitbay-page-'));
  const exe = path.join(folder, 'kitbay');
  copyFileSync(program, exe);
  chmodSync(exe, 0o755);
  cpSync(resources, path.join(folder, 'resources'), { recursive: true });
  const bin = path.join(folder, 'fake-bin');
  mkdirSync(bin);
  writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });

  let output = '';
  const child = spawn(exe, [], {
    cwd: folder,
    env: { ...process.env, PATH: bin + path.delimiter + process.env.PATH, KITBAY_ADMIN_PASSWORD: adminPassword },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  let exited = false;
  const exitedPromise = new Promise((resolve) => child.once('exit', () => { exited = true; resolve(); }));

  for (let tries = 0; !(await portAccepts(PORT)); tries++) {
    if (exited || tries > 3000) {
      child.kill('SIGKILL');
      rmSync(folder, { recursive: true, force: true });
      throw new Error('the program did not start listening:\n' + output);
    }
    await pause(20);
  }

  return {
    folder,
    dataDir: path.join(folder, 'data'),
    url: `http://127.0.0.1:${PORT}`,
    output: () => output,
    async stop() {
      if (!exited) {
        child.kill('SIGTERM');
        const killed = await Promise.race([exitedPromise.then(() => true), pause(5000).then(() => false)]);
        if (!killed) { child.kill('SIGKILL'); await exitedPromise; }
      }
      // The next test binds the same fixed port.
      for (let tries = 0; tries < 500 && (await portAccepts(PORT)); tries++) await pause(10);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
