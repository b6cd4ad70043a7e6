// The JavaScript bridge of the test build: check order, the single-ceremony rule, the
// hand-over of outcomes and the request built from the options.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestModule, startDisplay, texts, failure, windowHandle, resolvedText,
  settledSynchronously } from './passkey-harness.mjs';

const passkey = loadTestModule();
const control = (command, argument) =>
  JSON.parse(passkey.virtualAuthenticator(command, argument && JSON.stringify(argument)));

let display;
let window;
before(async () => { display = await startDisplay(); window = windowHandle(display.windowId); });
after(async () => { await display.stop(); });

const scriptError = (domain, code, description) =>
  control('script', { error: { domain, code, description } });

test('the checks run in order, each resolving at once', async () => {
  control('pause');
  scriptError('D', 1, 'first');
  const open = passkey.assert(window, '{"challenge":""}');
  for (const args of [[], [Buffer.alloc(3)], [window, '[]']]) {
    const answer = passkey.assert(...args);
    assert.equal(await settledSynchronously(answer), true);
    assert.equal(await answer, texts.busy, 'a ceremony is open, so busy comes before the rest');
  }
  control('resume');
  assert.equal(await resolvedText(open), failure('failed', 'first'));

  for (const [args, text] of [
    [[], texts.noWindow],
    [[window], texts.noWindow],
    [[Buffer.alloc(0), '{}'], texts.noWindow],
    // The same bytes as the live window, but not in a Buffer.
    [[Uint8Array.from(window), '{}'], texts.noWindow],
    [[new DataView(Uint8Array.from(window).buffer), '{}'], texts.noWindow],
    [[window, '{'], texts.invalidOptions],
  ]) {
    const answer = passkey.assert(...args);
    assert.equal(await settledSynchronously(answer), true, text);
    assert.equal(await answer, text);
  }
});

test('an open ceremony makes others busy until it settles; then a new one is accepted', async () => {
  control('pause');
  scriptError('D', 3, 'one');
  scriptError('D', 4, 'two');
  const first = passkey.assert(window, '{"challenge":"AQ"}');
  assert.equal(await resolvedText(passkey.assert(window, '{"challenge":"Ag"}')), texts.busy);
  assert.equal(control('lastRequest').challenge, 'AQ', 'the busy call made no request');
  control('resume');
  // Accepted from the first promise's own continuation.
  const second = await first.then(() => resolvedText(passkey.assert(window, '{"challenge":"Aw"}')));
  assert.equal(second, failure('failed', 'two'));
  assert.equal(control('lastRequest').challenge, 'Aw');
});

test('options are cut at an embedded NUL before they are parsed', async () => {
  scriptError('D', 5, 'reached');
  assert.equal(await passkey.assert(window, '{"challenge":"BQ"}\u0000{'), failure('failed', 'reached'));
  assert.equal(control('lastRequest').challenge, 'BQ');
  assert.equal(await passkey.assert(window, '{"challenge":"BQ\u0000"}'), texts.invalidOptions);
});

test('an unusable challenge resolves through the queue and frees the slot', async () => {
  const before = control('lastRequest');
  for (const options of ['{}', '{"challenge":"abcde"}', '{"challenge":"AA\\nAA"}', '{"challenge":7}']) {
    const answer = passkey.assert(window, options);
    assert.equal(await settledSynchronously(answer), false, options);
    assert.equal(await resolvedText(answer), texts.noChallenge, options);
  }
  assert.deepEqual(control('lastRequest'), before, 'no request was made');
  scriptError('D', 6, 'accepted');
  assert.equal(await passkey.assert(window, '{"challenge":""}'), failure('failed', 'accepted'));
});

test('the request carries the options that were read, over the given window', async () => {
  const cases = [
    [{ challenge: '+/8=' }, { challenge: '-_8', rpId: 'larkspire.example', allowCredentials: null,
      userVerification: 'preferred' }],
    [{ challenge: '-_8', rpId: 'Other.Example ', allowCredentials: [], userVerification: 'required' },
      { challenge: '-_8', rpId: 'Other.Example ', allowCredentials: [], userVerification: 'required' }],
    [{ challenge: '', rpId: 5, allowCredentials: [{ id: '!!' }, { id: 'AQ', type: 'public-key' }],
      userVerification: 'Required', timeout: 'x' },
      { challenge: '', rpId: 'larkspire.example', allowCredentials: ['AQ'], userVerification: 'preferred' }],
    [{ challenge: '', allowCredentials: ['abc'], userVerification: 'discouraged' },
      { challenge: '', rpId: 'larkspire.example', allowCredentials: null, userVerification: 'discouraged' }],
  ];
  for (const [options, expected] of cases) {
    control('script', { otherCredential: true });
    assert.equal(await passkey.assert(window, JSON.stringify(options)),
      failure('failed', 'Unexpected credential type.'));
    assert.deepEqual(control('lastRequest'), { ...expected, anchor: display.windowId });
  }
});

test('authenticator errors map to the table', async () => {
  const cases = [
    [['AuthorizationErrorDomain', 1001, 'No credentials'], failure('cancelled', 'Cancelled. Nothing was changed.')],
    [['OtherDomain', 1001, 'Stopped'], failure('failed', 'Stopped')],
    [['AuthorizationErrorDomain', 1004, 'NO CREDENTIALS found'], texts.noCredential],
    [['AuthorizationErrorDomain', 1004, 'App Is Not Associated With Domain x'],
      failure('unsupported', "This Mac hasn't approved Larkspire for passkeys yet.")],
    [['AuthorizationErrorDomain', 1000, 'Mixed Case Kept'], failure('failed', 'Mixed Case Kept')],
  ];
  for (const [[domain, code, description], text] of cases) {
    scriptError(domain, code, description);
    assert.equal(await resolvedText(passkey.assert(window, '{"challenge":""}')), text);
  }
});
