// Full assertions from the virtual authenticator through the test build, checked by a
// WebAuthn relying-party library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHook } from 'node:async_hooks';
import { createPublicKey, randomBytes } from 'node:crypto';
import { verifyAuthenticationResponse } from '@simplewebauthn/server';
import { isoCBOR } from '@simplewebauthn/server/helpers';
import { loadTestModule, startDisplay, windowHandle, resolvedText, texts }
  from './passkey-harness.mjs';

const passkey = loadTestModule();
const control = (command, argument) =>
  JSON.parse(passkey.virtualAuthenticator(command, argument && JSON.stringify(argument)));

let display;
let window;
before(async () => { display = await startDisplay(); window = windowHandle(display.windowId); });
after(async () => { await display.stop(); });

// The COSE form of a P-256 public key given as DER SubjectPublicKeyInfo.
function coseKey(spki) {
  const jwk = createPublicKey({ key: Buffer.from(spki, 'base64url'), format: 'der', type: 'spki' })
    .export({ format: 'jwk' });
  return isoCBOR.encode(new Map([[1, 2], [3, -7], [-1, 1],
    [-2, Buffer.from(jwk.x, 'base64url')], [-3, Buffer.from(jwk.y, 'base64url')]]));
}

const rpId = 'login.larkspire.example';
const userHandle = randomBytes(16).toString('base64url');
let credential;
before(() => { credential = control('provision', { rpId, userHandle }); });

async function signIn(challenge, options = {}) {
  const text = await resolvedText(passkey.assert(window, JSON.stringify({
    challenge, rpId, allowCredentials: [{ id: credential.credentialId, type: 'public-key' }],
    userVerification: 'required', ...options,
  })));
  return JSON.parse(text);
}

const verify = (response, expected) => verifyAuthenticationResponse({
  response,
  expectedChallenge: expected.challenge,
  expectedOrigin: `https://${expected.rpId}`,
  expectedRPID: expected.rpId,
  credential: { id: credential.credentialId, publicKey: coseKey(credential.publicKey), counter: 0 },
  requireUserVerification: true,
});

test('an assertion verifies, and fails for another challenge or relying party', async () => {
  const challenge = randomBytes(32).toString('base64url');
  const { response } = await signIn(challenge);
  assert.equal(response.id, credential.credentialId);
  assert.equal(response.rawId, credential.credentialId);
  assert.equal(response.response.userHandle, userHandle);
  assert.deepEqual(Object.keys(response).sort(),
    ['authenticatorAttachment', 'clientExtensionResults', 'id', 'rawId', 'response', 'type']);

  const verified = await verify(response, { challenge, rpId });
  assert.equal(verified.verified, true);
  assert.ok(verified.authenticationInfo.newCounter > 0);
  assert.equal(verified.authenticationInfo.userVerified, true);

  await assert.rejects(verify(response, { challenge: randomBytes(32).toString('base64url'), rpId }));
  await assert.rejects(verify(response, { challenge, rpId: 'larkspire.example' }));
});

test('user verification follows the preference', async () => {
  const challenge = randomBytes(16).toString('base64url');
  const { response } = await signIn(challenge, { userVerification: 'discouraged' });
  await assert.rejects(verify(response, { challenge, rpId }), /verif/i);
});

test('a relying party without credentials gets no_credential', async () => {
  assert.equal(await resolvedText(passkey.assert(window, '{"challenge":"AAAA"}')), texts.noCredential);
});

test('10,000 sequential assertions leave no call alive', async () => {
  const live = new Set();
  const hook = createHook({
    init(id, type) { if (type === 'larkspire-passkey') live.add(id); },
    destroy(id) { live.delete(id); },
  }).enable();
  const options = JSON.stringify({ challenge: 'AAAA', rpId, userVerification: 'required' });
  try {
    for (let i = 0; i < 10_000; i += 1) {
      const result = JSON.parse(await passkey.assert(window, options));
      assert.equal(result.response.id, credential.credentialId);
    }
    // Finalized thread-safe functions report their end on a later turn of the loop.
    for (let turn = 0; turn < 10 && live.size > 0; turn += 1) {
      await new Promise((resolve) => setImmediate(resolve));
    }
  } finally {
    hook.disable();
  }
  assert.equal(live.size, 0);
  assert.equal(control('liveCeremonies'), 0);
});
