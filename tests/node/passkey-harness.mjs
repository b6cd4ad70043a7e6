// Shared pieces of the passkey node tests: the modules under test, a private X display
// with a live window, and child processes of other node binaries.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { once } from 'node:events';
import assert from 'node:assert/strict';
import { createPublicKey } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(import.meta.url);

// Tests that want prompts say so (scriptedPinentry); the others run where none can be
// shown, and no pinentry of the machine ever opens.
export const noPinentry = '/nonexistent/pinentry';
process.env.LARKSPIRE_PINENTRY ??= noPinentry;

export const paths = {
  module: process.env.LARKSPIRE_PASSKEY_MODULE,
  testModule: process.env.LARKSPIRE_PASSKEY_TEST_MODULE,
  entitledNode: process.env.LARKSPIRE_ENTITLED_NODE,
  wrongCaseNode: process.env.LARKSPIRE_WRONG_CASE_NODE,
  x11Window: process.env.LARKSPIRE_X11_WINDOW,
};
for (const [name, path] of Object.entries(paths)) assert.ok(path, `missing path of ${name}`);

export const loadModule = () => require(paths.module);
export const loadTestModule = () => require(paths.testModule);

export const failure = (code, message) => JSON.stringify({ error: { code, message } });
export const texts = {
  unsupported: failure('unsupported', "Passkeys aren't available in this build of the app."),
  busy: failure('busy', 'A passkey prompt is already open.'),
  noWindow: failure('failed', 'No window to show the passkey prompt in.'),
  invalidOptions: failure('failed', "The passkey options aren't valid JSON."),
  noChallenge: failure('failed', 'The passkey options have no challenge.'),
  noCredential: failure('no_credential', 'No passkey for Larkspire on this Mac.'),
  notApproved: failure('unsupported', "This Mac hasn't approved Larkspire for passkeys yet."),
};

// A window handle as a host gives it: the X11 window id in 8 little-endian bytes, cut or
// extended to `length` bytes.
export function windowHandle(id, length = 8) {
  const handle = Buffer.alloc(Math.max(length, 8));
  handle.writeBigUInt64LE(BigInt(id), 0);
  return Buffer.from(handle.subarray(0, length));
}

// Runs a private Xvfb on a free display with one live window. Call stop() when done.
export async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '320x240x24'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const [number] = await lineFrom(server.stdio[3], server);
  const display = `:${number.trim()}`;
  const window = spawn(paths.x11Window, [], {
    env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const [id] = await lineFrom(window.stdout, window);
  process.env.DISPLAY = display;
  return {
    display,
    windowId: Number(id),
    async stop() {
      window.stdin.end();
      await once(window, 'exit');
      server.kill('SIGTERM');
      await once(server, 'exit');
    },
  };
}

async function lineFrom(stream, child) {
  const lines = createInterface({ input: stream });
  const exited = once(child, 'exit').then(([code]) => { throw new Error(`exited with ${code}`); });
  const line = await Promise.race([once(lines, 'line'), exited]);
  lines.close();
  return line;
}

// Runs a fixture script under another node binary and returns what it printed as JSON.
export function runFixture(node, fixture, env = {}, args = []) {
  const output = execFileSync(node, [new URL(`fixtures/${fixture}`, import.meta.url).pathname, ...args], {
    env: { ...process.env, LD_BIND_NOW: '1', ...env }, encoding: 'utf8',
  });
  return JSON.parse(output);
}

// Whether a promise has settled by the time already-queued microtasks have run.
export async function settledSynchronously(promise) {
  let settled = false;
  promise.then(() => { settled = true; });
  await null;
  await null;
  return settled;
}

// Awaits a promise that must resolve with a string, never reject.
export async function resolvedText(promise) {
  assert.ok(promise instanceof Promise);
  const value = await promise;
  assert.equal(typeof value, 'string');
  return value;
}

// The test module's extra export, with its JSON in and out.
export const controlOf = (passkey) => (command, argument) =>
  JSON.parse(passkey.virtualAuthenticator(command, argument && JSON.stringify(argument)));

// The relying-party library loads only where assertions are checked: the fixtures that
// run in child processes start faster without it.
const relyingParty = () => import('@simplewebauthn/server');
const relyingPartyHelpers = () => import('@simplewebauthn/server/helpers');

// The COSE form of a P-256 public key given as base64url DER SubjectPublicKeyInfo, as a
// relying party stores it.
export async function coseKey(spki) {
  const { isoCBOR } = await relyingPartyHelpers();
  const jwk = createPublicKey({ key: Buffer.from(spki, 'base64url'), format: 'der', type: 'spki' })
    .export({ format: 'jwk' });
  return isoCBOR.encode(new Map([[1, 2], [3, -7], [-1, 1],
    [-2, Buffer.from(jwk.x, 'base64url')], [-3, Buffer.from(jwk.y, 'base64url')]]));
}

// Checks an assertion as a relying party does, by default for a page at the relying party's
// own domain; rejects when it does not verify.
export async function verifyAssertion(response,
  { credential, challenge, rpId, origin = `https://${rpId}`, counter = 0, uv = false }) {
  const { verifyAuthenticationResponse } = await relyingParty();
  return verifyAuthenticationResponse({
    response,
    expectedChallenge: challenge,
    expectedOrigin: origin,
    expectedRPID: rpId,
    credential: {
      id: credential.credentialId, publicKey: await coseKey(credential.publicKey), counter,
    },
    requireUserVerification: uv,
  });
}

// The scripted pinentry of fixtures/pinentry.sh, answering from files in a private folder.
// A pinentry gets none of the host's own variables, so a wrapper in that folder names it.
export function scriptedPinentry() {
  const dir = mkdtempSync(join(tmpdir(), 'larkspire-pinentry-'));
  const script = new URL('fixtures/pinentry.sh', import.meta.url).pathname;
  const program = join(dir, 'pinentry');
  writeFileSync(program, `#!/bin/sh\nexec '${script}' '${dir}'\n`, { mode: 0o700 });
  return {
    dir,
    program,
    // Makes this process's prompts come from the script, answering as told.
    use({ pins = [], message = 'wait', confirms = [] } = {}) {
      process.env.LARKSPIRE_PINENTRY = program;
      writeFileSync(join(dir, 'pins'), pins.map((pin) => `${pin}\n`).join(''));
      writeFileSync(join(dir, 'confirms'), confirms.map((answer) => `${answer}\n`).join(''));
      writeFileSync(join(dir, 'message'), message);
      writeFileSync(join(dir, 'log'), '');
      rmSync(join(dir, 'pid'), { force: true });
      rmSync(join(dir, 'fds'), { force: true });
    },
    // Every line the prompts received since use().
    log: () => readFileSync(join(dir, 'log'), 'utf8'),
    // The process id of the last pinentry started, and the descriptors it inherited.
    pid: () => Number(readFileSync(join(dir, 'pid'), 'utf8')),
    fds: () => readFileSync(join(dir, 'fds'), 'utf8').split('\n').filter(Boolean),
    // The descriptions of the prompts shown since use(), in order.
    descriptions: () => readFileSync(join(dir, 'log'), 'utf8').split('\n')
      .filter((line) => line.startsWith('SETDESC ')).map((line) => line.slice('SETDESC '.length)),
    pinsLeft: () => readFileSync(join(dir, 'pins'), 'utf8').split('\n').filter(Boolean).length,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
