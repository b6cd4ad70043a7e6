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

// Attaches a key holding one discoverable credential of rpId for each named account.
function addAccounts(names, keyOptions = {}) {
  const accounts = names.map((name) => ({
    rpId, userHandle: randomBytes(16).toString('base64url'), discoverable: true,
    userName: `${name}@larkspire.example`, displayName: `${name[0].toUpperCase()}${name.slice(1)} Lark`,
  }));
  const added = control('addKey', { pin: null, uv: false, touch: 'auto', credentials: accounts, ...keyOptions });
  return { key: added.key, accounts: added.credentials.map((issued, i) => ({ ...issued, ...accounts[i] })) };
}

test('three accounts on one key: the person picks the second through pinentry', async () => {
  const { accounts } = addAccounts(['ada', 'grace', 'edsger']);
  pinentry.use({ confirms: ['not', 'ok'] });
  const challenge = newChallenge();
  const { response } = await signIn({ challenge });
  const [, second] = accounts;
  assert.equal(response.id, second.credentialId);
  assert.equal(response.rawId, second.credentialId);
  assert.equal(response.response.userHandle, second.userHandle);
  assert.equal((await verifyAssertion(response, { credential: second, challenge, rpId })).verified, true);
  // Each account is named by the key's own names for it, with the chooser's buttons.
  const questions = pinentry.descriptions().filter((text) => text.startsWith('Sign in to'));
  assert.deepEqual(questions, [
    `Sign in to ${rpId} as Ada Lark (ada@larkspire.example)? Account 1 of 3 on this security key.`,
    `Sign in to ${rpId} as Grace Lark (grace@larkspire.example)? Account 2 of 3 on this security key.`,
  ]);
  const log = pinentry.log();
  for (const line of ['SETOK Sign in', 'SETNOTOK Another account', 'SETCANCEL Cancel']) {
    assert.match(log, new RegExp(`^${line}$`, 'm'));
  }
});

test('the account chooser goes round after the last, Cancel cancels, and without pinentry the first signs', async () => {
  const { accounts } = addAccounts(['ada', 'grace', 'edsger']);
  pinentry.use({ confirms: ['not', 'not', 'not', 'ok'] });
  assert.equal((await signIn({ challenge: newChallenge() })).response.id, accounts[0].credentialId);
  pinentry.use({ confirms: ['not', 'cancel'] });
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge() })), cancelled);
  process.env.LARKSPIRE_PINENTRY = noPinentry;
  assert.equal((await signIn({ challenge: newChallenge() })).response.id, accounts[0].credentialId);
  // One account: nobody is asked.
  control('removeKeys');
  const { accounts: [only] } = addAccounts(['ada']);
  pinentry.use();
  assert.equal((await signIn({ challenge: newChallenge() })).response.id, only.credentialId);
  assert.doesNotMatch(pinentry.log(), /^CONFIRM/m);
});

test('a key that leaves out the sole allowed id gives the id that was sent', async () => {
  const userHandle = randomBytes(16).toString('base64url');
  const added = control('addKey', { pin: null, uv: false, touch: 'auto', omitsSoleAllowedId: true,
    maxCredentialCountInList: 1, credentials: [{ rpId, userHandle, discoverable: false }] });
  assert.equal(added.omitsSoleAllowedId, true);
  const [credential] = added.credentials;
  const decoy = { id: randomBytes(32).toString('base64url'), type: 'public-key' };
  // Sent as the one id, and found by the search list by list, which sends it alone again.
  for (const allowCredentials of [allowing(credential), [decoy, ...allowing(credential), decoy]]) {
    const challenge = newChallenge();
    const { response } = await signIn({ challenge, allowCredentials });
    assert.equal(response.id, credential.credentialId);
    assert.equal(response.rawId, credential.credentialId);
    assert.equal((await verifyAssertion(response, { credential, challenge, rpId })).verified, true);
  }
  // A key that does name it is unchanged in what addKey answers.
  assert.equal(control('addKey', { pin: null }).omitsSoleAllowedId, undefined);
});

test('two keys, one holding the credential: it signs with one touch, the other is not touched', async () => {
  const empty = control('addKey', { pin: null, uv: false, touch: 'auto', credentials: [] });
  const holder = control('addKey', { pin: null, uv: false, touch: 'auto',
    credentials: [{ rpId, userHandle: 'AQ', discoverable: true }] });
  const [credential] = holder.credentials;
  const challenge = newChallenge();
  const { response } = await signIn({ challenge, allowCredentials: allowing(credential) });
  assert.equal(response.id, credential.credentialId);
  assert.equal((await verifyAssertion(response, { credential, challenge, rpId })).verified, true);
  assert.equal(control('touches', { key: holder.key }), 1);
  assert.equal(control('touches', { key: empty.key }), 0);
  assert.doesNotMatch(pinentry.log(), /Touch the security key you want to use/);
});

test('two keys without an allow list: a touched key with no passkey says so, and the other signs', async () => {
  control('addKey', { pin: null, uv: false, touch: 'auto', credentials: [] });
  const holder = control('addKey', { pin: null, uv: false, touch: 'auto',
    credentials: [{ rpId, userHandle: 'AQ', discoverable: true }] });
  const [credential] = holder.credentials;
  const challenge = newChallenge();
  const { response } = await signIn({ challenge });
  assert.equal(response.id, credential.credentialId);
  assert.equal((await verifyAssertion(response, { credential, challenge, rpId })).verified, true);
  assert.ok(pinentry.descriptions().some((text) =>
    text.startsWith(`That security key has no passkey for ${rpId}.`)), pinentry.log());
});

test('a flooding pinentry gets an answer within the request, and the host does not grow with it', async (t) => {
  addKey({ pin: '1234' });
  pinentry.use({ pins: ['<flood>'] });
  const before = process.memoryUsage().rss;
  const started = Date.now();
  const { error } = await signIn({ challenge: newChallenge(), userVerification: 'required' });
  const seconds = (Date.now() - started) / 1000;
  const grown = process.memoryUsage().rss - before;
  t.diagnostic(`answered after ${seconds} s; the host grew by ${grown} bytes`);
  // A refused reply is a prompt that failed, not the request's two minutes running out.
  assert.equal(error.code, 'failed');
  assert.match(error.message, /no PIN prompt could be shown/);
  assert.ok(seconds < 120, `answered after ${seconds} s`);
  assert.ok(grown < 64 * 1024 * 1024, `grew by ${grown} bytes`);
});

test('three empty PIN answers cancel, without spending a try', async () => {
  addKey({ pin: '1234' });
  pinentry.use({ pins: ['', '', '', '1234'] });
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge(), userVerification: 'required' })), cancelled);
  assert.equal(pinentry.log().split('\n').filter((line) => line === 'GETPIN').length, 3);
  assert.equal(pinentry.pinsLeft(), 1);
});

test('a single allowed id longer than the key takes is left out, as in a longer list', async () => {
  const [credential] = control('addKey', { pin: null, uv: false, touch: 'auto', maxCredentialIdLength: 64,
    credentials: [{ rpId, userHandle: 'AQ', discoverable: true }] }).credentials;
  const tooLong = [{ id: randomBytes(200).toString('base64url'), type: 'public-key' }];
  assert.equal(JSON.stringify(await signIn({ challenge: newChallenge(), allowCredentials: tooLong })),
    texts.noCredential);
  assert.equal((await signIn({ challenge: newChallenge(), allowCredentials: allowing(credential) })).response.id,
    credential.credentialId);
});

test('a relying party written in another form than its canonical one is refused', async () => {
  control('addKey', { pin: null, uv: false, touch: 'auto',
    credentials: [{ rpId: 'larkspire.example', userHandle: 'AQ', discoverable: true }] });
  const forms = ['\uff4carkspire.example', 'larkspire\uff0eexample', 'larkspire\u3002example',
    'lark\u200bspire.example', 'larkspire\u00ad.example', 'larkspire.example\ufe0f'];
  for (const form of forms) {
    const text = await resolvedText(passkey.assert(window, JSON.stringify({ challenge: newChallenge(), rpId: form })));
    assert.equal(text, texts.notApproved, JSON.stringify(form));
  }
  assert.equal(pinentry.log(), '', 'no prompt was shown');
  // Letter case alone is no other name.
  assert.ok((await signIn({ challenge: newChallenge(), rpId: 'LARKSPIRE.example' })).response);
});
