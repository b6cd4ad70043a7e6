// Ends of life with an assertion open: process exit and worker termination.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import { startDisplay, runFixture, texts, failure, scriptedPinentry } from './passkey-harness.mjs';

let display;
const pinentry = scriptedPinentry();
before(async () => { display = await startDisplay(); });
after(async () => { await display.stop(); pinentry.remove(); });

const fixture = (name) => new URL(`fixtures/${name}`, import.meta.url).pathname;

test('the process exits cleanly with an assertion open', () => {
  for (const how of ['held', 'never', 'waiting']) {
    for (let run = 0; run < 3; run += 1) {
      const child = spawnSync(process.execPath, [fixture('exit-pending.mjs'), how], {
        env: { ...process.env, LD_BIND_NOW: '1', LARKSPIRE_WINDOW_ID: String(display.windowId) },
        encoding: 'utf8',
      });
      assert.equal(child.signal, null, `${how}: ${child.stderr}`);
      assert.equal(child.status, 0, `${how}: ${child.stderr}`);
    }
  }
});

test('a worker terminated with an assertion open leaves the process working', () => {
  for (const how of ['held', 'waiting']) {
    const result = runFixture(process.execPath, 'terminate-worker.mjs',
      { LARKSPIRE_WINDOW_ID: String(display.windowId) }, [how]);
    assert.deepEqual(result, { busy: texts.busy, answer: failure('failed', 'main') }, how);
  }
});

// Runs fixtures/pin-host.mjs in a node of its own; `extraFds` become its descriptors 3 on.
function runPinHost(how, extraFds = []) {
  return spawnSync(process.execPath, [fixture('pin-host.mjs'), how, pinentry.dir], {
    env: { ...process.env, LD_BIND_NOW: '1', LARKSPIRE_WINDOW_ID: String(display.windowId) },
    stdio: ['pipe', 'pipe', 'pipe', ...extraFds],
    encoding: 'utf8',
  });
}

test('a pinentry started from node gets exactly its three standard descriptors', () => {
  pinentry.use({ pins: ['1234'] });
  // Descriptors a host holds without close-on-exec, which must not reach the pinentry.
  const file = openSync(fixture('pin-host.mjs'), 'r');
  let child;
  try {
    child = runPinHost('sign', [file, file]);
  } finally {
    closeSync(file);
  }
  assert.equal(child.status, 0, child.stderr);
  assert.ok(JSON.parse(child.stdout).response, child.stdout);
  const [stdin, stdout, stderr, ...others] = pinentry.fds();
  assert.match(stdin, /^0 socket:\[\d+\]$/);
  assert.equal(stdout.slice(1), stdin.slice(1), 'standard output is the same socket');
  assert.equal(stderr, '2 /dev/null');
  assert.deepEqual(others, []);
});

test('a PIN prompt nobody answers does not outlive its host', () => {
  pinentry.use({ pins: ['<hang>'] });
  const child = runPinHost('exit-while-asked');
  assert.equal(child.signal, null, child.stderr);
  assert.equal(child.status, 0, child.stderr);
  // The host ended its pinentry and reaped it before it exited.
  assert.throws(() => process.kill(pinentry.pid(), 0), { code: 'ESRCH' });
});

// The command name of a process, or nothing when there is no such process.
function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return undefined;
  }
}

// Whether a process is gone: no such process, or dead and waiting to be reaped.
function isGone(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] === 'Z';
  } catch {
    return true;
  }
}

test('a PIN prompt does not outlive a host killed by a signal it cannot handle', async (t) => {
  for (const signal of ['SIGKILL', 'SIGTERM']) {
    // A folder of its own each time: the script's helpers (sed) that a killed prompt leaves
    // running must not touch the next one's files.
    const prompts = scriptedPinentry();
    try {
      prompts.use({ pins: ['<hang>'] });
      const host = spawn(process.execPath, [fixture('pin-host.mjs'), 'wait-while-asked', prompts.dir], {
        env: { ...process.env, LD_BIND_NOW: '1', LARKSPIRE_WINDOW_ID: String(display.windowId) },
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      const [asked] = await once(host.stdout, 'data');
      assert.equal(String(asked), 'asked\n');
      const prompt = prompts.pid();
      // The prompt waits for the person for good once the script has become `sleep`.
      for (const end = Date.now() + 20_000; commandOf(prompt) !== 'sleep' && Date.now() < end;) await delay(10);
      assert.equal(commandOf(prompt), 'sleep', `${signal}: the prompt is up while the host waits`);
      const killed = Date.now();
      host.kill(signal);
      await once(host, 'exit');
      // The kernel ends it at once; the bound is only for a machine far busier than this one.
      while (!isGone(prompt) && Date.now() - killed < 20_000) await delay(10);
      const seconds = (Date.now() - killed) / 1000;
      t.diagnostic(`${signal}: the prompt was gone ${seconds} s after the host was killed`);
      assert.equal(isGone(prompt), true, `${signal}: the prompt outlived its host`);
    } finally {
      prompts.remove();
    }
  }
});
