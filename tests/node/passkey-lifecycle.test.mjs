// Ends of life with an assertion open: process exit and worker termination.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startDisplay, runFixture, texts, failure } from './passkey-harness.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display.stop(); });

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
