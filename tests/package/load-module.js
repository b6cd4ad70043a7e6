// Loads larkspire-passkey the way a host does, by its package name, and checks that it is the
// shipped module and that it answers. Exits non-zero with the reason otherwise.
'use strict';
const assert = require('node:assert/strict');

(async () => {
  const passkey = require('larkspire-passkey');
  // The test build exports its controls too; the shipped module exports only these two.
  assert.deepEqual(Object.keys(passkey), ['isAvailable', 'assert']);
  const available = passkey.isAvailable();
  assert.equal(typeof available, 'boolean');

  const pending = passkey.assert(Buffer.alloc(8), JSON.stringify({ challenge: 'AAAA' }));
  assert.ok(pending instanceof Promise, 'assert returns a promise');
  const text = await pending;
  assert.equal(typeof text, 'string');
  const result = JSON.parse(text);
  assert.deepEqual(Object.keys(result).length, 1, text);
  if (!available) assert.equal(result.error?.code, 'unsupported', text);
  else assert.ok(result.error || result.response, text);
  console.log(`larkspire-passkey loaded: isAvailable() = ${available}, assert -> ${text}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
