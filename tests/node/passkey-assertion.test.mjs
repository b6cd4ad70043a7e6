// Full assertions from software security keys through libfido2 in the test build, with a
// scripted pinentry, checked by a WebAuthn relying-party library.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHook } from 'node:async_hooks';
import { randomBytes } from 'node:crypto';
import { setTimeout as delay } from 'node:timers/promises';
import { loadTestModule, startDisplay, windowHandle, resolvedText, texts, failure, controlOf,
  verifyAssertion, scriptedPinentry, noPinentry } from './passkey-harness.mjs';

const passkey = loadTestModule();
const control = controlOf(passkey);
const pinentry = scriptedPinentry();

let display;
let window;
before(async () => { display = await startDisplay(); window = windowHandle(display.windowId); });
after(async () => { await display.stop(); pinentry.remove(); });
beforeEach(() => {
  assert.equal(control('removeKeys'), true);
  pinentry.use();
});

const rpId = 'login.larkspire.example';
const cancelled = failure('cancelled', 'Cancelled. Nothing was changed.');
const newChallenge = () => randomBytes(32).toString('base64url');

// Attaches a key with one credential for rpId; returns that credential and its user handle.
function addKey({ pin = null, touch = 'auto', discoverable = false } = {}) {
  const userHandle = randomBytes(16).toString('base64url');
  const added = control('addKey', {
    pin, uv: false, touch, credentials: [{ rpId, userHandle, discoverable }],
  });
  assert.ok(added.credentials, JSON.stringify(added));
  return { ...added.credentials[0], userHandle };
}

async function signIn(options) {
  return JSON.parse(await resolvedText(passkey.assert(window, JSON.stringify({ rpId, ...options }))));
}
const allowing = (...credentials) =>
  credentials.map(({ credentialId }) => ({ id: credentialId, type: 'public-key' }));

test('one key without a PIN: the assertion verifies, its count grows, and it is roaming', async () => {
  const credential = addKey();
  const challenge = newChallenge();
  const { response } = await signIn({
    challenge, allowCredentials: allowing(credential), userVerification: 'discouraged',
  });
  assert.equal(response.id, credential.credentialId);
  assert.equal(response.rawId, credential.credentialId);
  assert.equal(response.authenticatorAttachment, 'cross-platform');
  assert.equal(response.response.userHandle, undefined, 'a key names the user of discoverable credentials only');
  assert.deepEqual(Object.keys(response).sort(),
    ['authenticatorAttachment', 'clientExtensionResults', 'id', 'rawId', 'response', 'type']);
  const first = await verifyAssertion(response, { credential, challenge, rpId });
  assert.equal(first.verified, true);
  assert.equal(first.authenticationInfo.userVerified, false);
  assert.match(pinentry.log(), /^SETDESC Touch your security key/m, 'a touch prompt was shown');

  await assert.rejects(verifyAssertion(response, { credential, challenge: newChallenge(), rpId }));
  await assert.rejects(verifyAssertion(response, { credential, challenge, rpId: 'larkspire.example' }));

  const again = newChallenge();
  const second = await signIn({ challenge: again, allowCredentials: allowing(credential) });
  const verified = await verifyAssertion(second.response,
    { credential, challenge: again, rpId, counter: first.authenticationInfo.newCounter });
  assert.ok(verified.authenticationInfo.newCounter > first.authenticationInfo.newCounter);
});

test('user verification follows the preference on a key with neither PIN nor built-in check', async () => {
  const credential = addKey();
  const required = await signIn({ challenge: newChallenge(), userVerification: 'required' });
  assert.equal(required.error.code, 'failed');
  assert.match(required.error.message, /PIN/);
  const challenge = newChallenge();
  const preferred = await signIn({
    challenge, allowCredentials: allowing(credential), userVerification: 'preferred',
  });
  assert.equal((await verifyAssertion(preferred.response, { credential, challenge, rpId })).verified, true);
});

test('PIN entered right the first time, after a wrong one, or after one no key takes', async () => {
  const errorsShown = {
    1234: [],
    '9999,1234': ['SETERROR Wrong PIN. 7 tries left.'],
    // Too short and too long are asked again without spending a try: 7 left after one wrong.
    [`12,${'5'.repeat(64)},9999,1234`]: ['SETERROR A security key PIN has 4 to 63 characters.',
      'SETERROR A security key PIN has 4 to 63 characters.', 'SETERROR Wrong PIN. 7 tries left.'],
  };
  for (const [list, expectedErrors] of Object.entries(errorsShown)) {
    const pins = list.split(',');
    control('removeKeys');
    const credential = addKey({ pin: '1234' });
    pinentry.use({ pins });
    const challenge = newChallenge();
    const { response } = await signIn({
      challenge, allowCredentials: allowing(credential), userVerification: 'required',
    });
    const verified = await verifyAssertion(response, { credential, challenge, rpId, uv: true });
    assert.equal(verified.authenticationInfo.userVerified, true);
    assert.equal(pinentry.pinsLeft(), 0);
    const errors = pinentry.log().split('\n').filter((line) => line.startsWith('SETERROR'));
    assert.deepEqual(errors, expectedErrors);
  }
});

test('a wrong PIN three times fails, and a dismissed PIN prompt cancels', async () => {
  const credential = addKey({ pin: '1234' });
  pinentry.use({ pins: ['1111', '2222', '3333', '1234'] });
  const wrong = await signIn({ challenge: newChallenge(), allowCredentials: allowing(credential),
    userVerification: 'required' });
  assert.equal(wrong.error.code, 'failed');
  assert.equal(pinentry.pinsLeft(), 1, 'no fourth try');

  pinentry.use({ pins: [] });
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge(),
    allowCredentials: allowing(credential), userVerification: 'required' })), cancelled);
});

test('what is wrong is said: a key this user cannot open, no pinentry when a PIN is needed', async () => {
  control('addKey', { pin: null, uv: false, touch: 'auto', unopenable: true,
    credentials: [{ rpId, userHandle: 'AQ', discoverable: true }] });
  const unopenable = await signIn({ challenge: newChallenge() });
  assert.equal(unopenable.error.code, 'failed');
  assert.match(unopenable.error.message, /can't open it .*udev rule.*group "plugdev"/);
  assert.doesNotMatch(pinentry.log(), /Connect your security key/, 'nobody is asked to connect it');

  control('removeKeys');
  const credential = addKey({ pin: '1234' });
  process.env.LARKSPIRE_PINENTRY = noPinentry;
  const noPrompt = await signIn({ challenge: newChallenge(), allowCredentials: allowing(credential),
    userVerification: 'required' });
  assert.equal(noPrompt.error.code, 'failed');
  assert.match(noPrompt.error.message, /LARKSPIRE_PINENTRY/);
  assert.match(noPrompt.error.message, /pinentry-gnome3/);
});

test('a key that refuses the touch cancels', async () => {
  const credential = addKey({ touch: 'deny' });
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge(),
    allowCredentials: allowing(credential) })), cancelled);
});

test('a credential of another relying party is no credential', async () => {
  addKey();
  assert.equal(await resolvedText(passkey.assert(window, '{"challenge":"AAAA"}')), texts.noCredential);
});

test('a relying party the host is not entitled for gets nothing, and no prompt shows', async () => {
  // Keys that hold credentials for each of them, so only the refusal stands in the way.
  const refused = ['bank.example', 'co.uk', 'uk', 'example', 'larkspire.example\u0000.evil.test',
    'https://larkspire.example', 'larkspire.example:443', 'larkspire.example/login',
    'sso.login.larkspire.example', 'larkspire.example.evil.test'];
  const credentials = refused.map((name) => control('addKey', { pin: null, uv: false, touch: 'auto',
    credentials: [{ rpId: name, userHandle: 'AQ', discoverable: true }] }).credentials[0]);
  pinentry.use({ message: 'dismiss' });
  for (const [index, name] of refused.entries()) {
    const text = await resolvedText(passkey.assert(window, JSON.stringify({
      challenge: newChallenge(), rpId: name, allowCredentials: allowing(credentials[index]),
    })));
    assert.equal(text, texts.notApproved, JSON.stringify(name));
  }
  assert.equal(pinentry.log(), '', 'no prompt was shown');
});

test('a registrable parent of an entitled domain is signed for, with the entitled origin', async () => {
  const cases = [
    // A parent of the entitled shop.example.co.uk: the page is at the entitled domain.
    { requested: 'example.co.uk', rpId: 'example.co.uk', origin: 'https://shop.example.co.uk' },
    // An entitled domain in other letter case: signed for its canonical form.
    { requested: 'LOGIN.Larkspire.Example', rpId: 'login.larkspire.example',
      origin: 'https://login.larkspire.example' },
  ];
  for (const { requested, rpId: signedFor, origin } of cases) {
    control('removeKeys');
    const userHandle = randomBytes(16).toString('base64url');
    const [credential] = control('addKey', { pin: null, uv: false, touch: 'auto',
      credentials: [{ rpId: signedFor, userHandle, discoverable: true }] }).credentials;
    const challenge = newChallenge();
    const { response } = JSON.parse(await resolvedText(passkey.assert(window,
      JSON.stringify({ challenge, rpId: requested }))));
    assert.ok(response, requested);
    const clientData = JSON.parse(Buffer.from(response.response.clientDataJSON, 'base64url'));
    assert.equal(clientData.origin, origin);
    const verified = await verifyAssertion(response, { credential, challenge, rpId: signedFor, origin });
    assert.equal(verified.verified, true);
  }
});

test('no key: the prompt to connect one, dismissed, cancels; with no prompt at all, no credential', async () => {
  pinentry.use({ message: 'dismiss' });
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge() })), cancelled);
  assert.match(pinentry.log(), /^SETDESC Connect your security key/m);

  process.env.LARKSPIRE_PINENTRY = noPinentry;
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge() })), texts.noCredential);
});

test('no key: one connected while the prompt shows is used', async () => {
  const answer = signIn({ challenge: newChallenge() });
  // Waits for the prompt itself, however long the machine takes to show it.
  while (!/^MESSAGE/m.test(pinentry.log())) await delay(20);
  const credential = addKey({ discoverable: true });
  const { response } = await answer;
  assert.equal(response.id, credential.credentialId);
});

test('two keys: the one touched signs', async () => {
  const untouched = addKey({ touch: 'never' });
  const touched = addKey();
  const challenge = newChallenge();
  const { response } = await signIn({ challenge, allowCredentials: allowing(untouched, touched) });
  assert.equal(response.id, touched.credentialId);
  assert.equal((await verifyAssertion(response, { credential: touched, challenge, rpId })).verified, true);
  assert.match(pinentry.log(), /^SETDESC Touch the security key you want to use/m);
});

test('an allow list of 300 entries is sent in lists the key takes, and finds the credential', async () => {
  const userHandle = randomBytes(16).toString('base64url');
  const [credential] = control('addKey', { pin: null, uv: false, touch: 'auto',
    maxCredentialCountInList: 16, maxCredentialIdLength: 64,
    credentials: [{ rpId, userHandle, discoverable: false }] }).credentials;
  const decoys = Array.from({ length: 298 }, () => ({ id: randomBytes(48).toString('base64url'), type: 'public-key' }));
  // One id longer than the key takes, which is left out rather than failing the request.
  const tooLong = { id: randomBytes(200).toString('base64url'), type: 'public-key' };
  const allowCredentials = [...decoys.slice(0, 250), tooLong, ...allowing(credential), ...decoys.slice(250)];
  assert.equal(allowCredentials.length, 300);
  const challenge = newChallenge();
  const { response } = await signIn({ challenge, allowCredentials, userVerification: 'discouraged' });
  assert.equal(response.id, credential.credentialId);
  assert.equal((await verifyAssertion(response, { credential, challenge, rpId })).verified, true);
  const touches = pinentry.log().split('\n').filter((line) => line.startsWith('SETDESC Touch'));
  assert.equal(touches.length, 1, 'the person is asked once, for the real request');
});

test('a discoverable credential signs without an allow list and names its user', async () => {
  const credential = addKey({ discoverable: true });
  const challenge = newChallenge();
  const { response } = await signIn({ challenge });
  assert.equal(response.id, credential.credentialId);
  assert.equal(response.response.userHandle, credential.userHandle);
  assert.equal((await verifyAssertion(response, { credential, challenge, rpId })).verified, true);
});

test('10,000 sequential assertions leave no call alive', async () => {
  const credential = addKey();
  process.env.LARKSPIRE_PINENTRY = noPinentry;
  // No X server lookup for each call: this is about calls left alive, and one lookup in
  // ten thousand that a busy machine slows past its limit would fail the run.
  const sessionType = process.env.XDG_SESSION_TYPE;
  process.env.XDG_SESSION_TYPE = 'wayland';
  const live = new Set();
  const hook = createHook({
    init(id, type) { if (type === 'larkspire-passkey') live.add(id); },
    destroy(id) { live.delete(id); },
  }).enable();
  const options = JSON.stringify({ challenge: 'AAAA', rpId, allowCredentials: allowing(credential) });
  try {
    for (let i = 0; i < 10_000; i += 1) {
      const result = JSON.parse(await passkey.assert(window, options));
      assert.equal(result.response.id, credential.credentialId);
    }
    // A request's worker lets go of its thread-safe function after the promise settles, and
    // the finalizer runs on a later turn of the loop: on a busy machine that can take a while,
    // so wait for it, within a bound that only a call left alive for good reaches.
    for (const end = Date.now() + 10_000; live.size > 0 && Date.now() < end; ) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  } finally {
    hook.disable();
    if (sessionType === undefined) delete process.env.XDG_SESSION_TYPE;
    else process.env.XDG_SESSION_TYPE = sessionType;
  }
  assert.equal(live.size, 0);
  assert.equal(control('liveCeremonies'), 0);
});
