// The shipped module in plain node and in copies of node with an entitlements section.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule, paths, runFixture, startDisplay, texts, windowHandle, resolvedText }
  from './passkey-harness.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display.stop(); });

test('exports exactly isAvailable and assert, in that order', () => {
  const passkey = loadModule();
  assert.deepEqual(Object.keys(passkey), ['isAvailable', 'assert']);
  assert.equal(typeof passkey.isAvailable, 'function');
  assert.equal(typeof passkey.assert, 'function');
});

test('plain node is not entitled: unavailable, and every assert is unsupported', async () => {
  const passkey = loadModule();
  assert.equal(passkey.isAvailable(), false);
  assert.equal(passkey.isAvailable(1, 2, 3), false);
  assert.equal(await resolvedText(passkey.assert()), texts.unsupported);
  assert.equal(await resolvedText(passkey.assert(windowHandle(display.windowId), '{"challenge":""}')),
    texts.unsupported);
});

test('an entitled node runs the checks and ends at the authenticator', () => {
  const cases = runFixture(paths.entitledNode, 'shipped-cases.mjs',
    { LARKSPIRE_WINDOW_ID: String(display.windowId) });
  assert.equal(cases.available, true);
  for (const name of ['noArguments', 'handleOnly', 'sevenBytes', 'unknownWindow', 'notABuffer']) {
    assert.equal(cases[name], texts.noWindow, name);
  }
  for (const [name, text] of Object.entries(cases.options)) {
    assert.equal(text, texts.invalidOptions, name);
  }
  for (const [name, text] of Object.entries(cases.challenges)) {
    assert.equal(text, texts.noChallenge, name);
  }
  assert.equal(cases.longerHandle, texts.noChallenge, 'bytes after the first 8 are ignored');
  assert.equal(cases.valid, texts.noCredential);
});

test('without a display no handle is a window', () => {
  const env = { LARKSPIRE_WINDOW_ID: String(display.windowId), DISPLAY: '' };
  const cases = runFixture(paths.entitledNode, 'shipped-cases.mjs', env);
  assert.equal(cases.valid, texts.noWindow);
});

test('an entry that differs only in letter case leaves passkeys unavailable', () => {
  assert.deepEqual(runFixture(paths.wrongCaseNode, 'availability.mjs'),
    { available: false, assert: texts.unsupported });
  assert.deepEqual(runFixture(paths.entitledNode, 'availability.mjs'),
    { available: true, assert: texts.noWindow });
});
