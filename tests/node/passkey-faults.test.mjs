// The shipped module, in an entitled node, given every kind of odd value from JavaScript:
// each call returns a promise that resolves with a result text. Nothing throws, nothing
// rejects, and the process stays up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule, startDisplay, texts, windowHandle } from './passkey-harness.mjs';

const passkey = loadModule();
let display;
let window;
before(async () => { display = await startDisplay(); window = windowHandle(display.windowId); });
after(async () => { await display.stop(); });

// Calls assert and checks the shape of the answer whatever it is; returns the text.
async function answerOf(...args) {
  let promise;
  assert.doesNotThrow(() => { promise = passkey.assert(...args); });
  assert.ok(promise instanceof Promise);
  const text = await promise;  // a rejection fails the test here
  assert.equal(typeof text, 'string');
  const parsed = JSON.parse(text);
  assert.deepEqual(Object.keys(parsed).length, 1);
  if (parsed.error) {
    assert.equal(typeof parsed.error.code, 'string');
    assert.equal(typeof parsed.error.message, 'string');
  } else {
    assert.equal(typeof parsed.response, 'object');
  }
  return text;
}

const throwing = () => { throw new Error('touched'); };
const hostile = {
  toString: throwing,
  valueOf: throwing,
  [Symbol.toPrimitive]: throwing,
  get length() { return throwing(); },
  get buffer() { return throwing(); },
};
const hostileProxy = new Proxy({}, {
  get: throwing, has: throwing, ownKeys: throwing, getOwnPropertyDescriptor: throwing,
  getPrototypeOf: throwing,
});
const detached = () => {
  const bytes = new ArrayBuffer(8);
  const view = Buffer.from(bytes);
  structuredClone(bytes, { transfer: [bytes] });
  return view;
};
const oddValues = {
  undefined, null: null, zero: 0, nan: NaN, infinity: Infinity, float: 1.5,
  bigint: 2n ** 70n, symbol: Symbol('options'), true: true, function: throwing,
  hostile, hostileProxy, array: ['{"challenge":"AAAA"}'], date: new Date(0),
  object: { challenge: 'AAAA' }, buffer: Buffer.from('{"challenge":"AAAA"}'),
  uint8: new Uint8Array(8), arrayBuffer: new ArrayBuffer(8), detached: detached(),
  promise: Promise.resolve('{"challenge":"AAAA"}'),
};

test('isAvailable takes any arguments', () => {
  for (const value of Object.values(oddValues)) assert.equal(passkey.isAvailable(value, value), true);
});

test('a non-string options value is invalid options, never an exception', async () => {
  for (const [name, value] of Object.entries(oddValues)) {
    assert.equal(await answerOf(window, value), texts.invalidOptions, name);
  }
});

test('a window handle that is no Buffer of a live window is no window', async () => {
  const handles = {
    ...oddValues, string: '12345678', empty: Buffer.alloc(0), sevenBytes: windowHandle(display.windowId, 7),
    zeros: Buffer.alloc(8), ones: Buffer.alloc(8, 0xff), unknown: windowHandle(0x7ffffff0),
    window: window.toString('latin1'), number: display.windowId,
    huge: Buffer.alloc(64 << 20, 0xff),
  };
  for (const [name, handle] of Object.entries(handles)) {
    for (const options of ['{"challenge":"AAAA"}', undefined, hostile]) {
      assert.equal(await answerOf(handle, options), texts.noWindow, name);
    }
  }
});

test('option texts of every JSON type, at the top and under every key', async () => {
  const jsonValues = ['null', 'true', 'false', '0', '-1.5e308', '"x"', '""', '[]', '{}',
    '[{}]', '[null]', '["AAAA"]', '[{"id":"AAAA"}]', '[{"id":7}]', '{"id":"AAAA"}', '"AAAA"',
    '"\\u0000"'];
  for (const top of jsonValues.filter((v) => !v.startsWith('{'))) {
    assert.equal(await answerOf(window, top), texts.invalidOptions, top);
  }
  for (const value of jsonValues) {
    // Only a base64url string is a challenge.
    const expected = ['""', '"AAAA"'].includes(value) ? texts.noCredential : texts.noChallenge;
    assert.equal(await answerOf(window, `{"challenge":${value}}`), expected, value);
    for (const key of ['rpId', 'allowCredentials', 'userVerification', 'other']) {
      // Any other key, of any type, leaves a request that reaches the authenticator. A
      // string relying party is none of the host's domains, which the authenticator refuses.
      const expected = key === 'rpId' && value.startsWith('"') ? texts.notApproved : texts.noCredential;
      assert.equal(await answerOf(window, `{"challenge":"AAAA","${key}":${value}}`),
        expected, `${key}: ${value}`);
    }
  }
});

test('odd strings: NULs, lone surrogates, huge texts, deep nesting', async () => {
  const cases = [
    ['{"challenge":"AAAA"}\u0000{', texts.noCredential],
    ['\u0000{"challenge":"AAAA"}', texts.invalidOptions],
    ['{"challenge":"AA\u0000AA"}', texts.invalidOptions],
    ['{"challenge":"\ud800"}', texts.noChallenge],
    ['{"challenge":"AAAA","rpId":"\udc00\ud800"}', texts.notApproved],
    // Escaped, a lone surrogate is refused by the JSON parser.
    ['{"challenge":"AAAA","rpId":"\\ud800"}', texts.invalidOptions],
    [`{"challenge":"${'A'.repeat(48 << 20)}"}`, texts.noCredential],
    [`{"challenge":"${'A'.repeat((48 << 20) + 1)}"}`, texts.noChallenge],
    [`{"challenge":"AAAA","rpId":"${'x'.repeat(16 << 20)}"}`, texts.notApproved],
    [`{"challenge":"AAAA","other":${'['.repeat(100000)}${']'.repeat(100000)}}`, texts.noCredential],
    [`{"challenge":"AAAA","other":${'['.repeat(100000)}}`, texts.invalidOptions],
    ['{"challenge":"AAAA","challenge":7}', texts.noChallenge],
  ];
  for (const [options, expected] of cases) {
    assert.equal(await answerOf(window, options), expected, options.slice(0, 60));
  }
});

test('calls made all at once around an open ceremony all resolve', async () => {
  const answers = await Promise.all([
    answerOf(window, '{"challenge":"AAAA"}'),
    ...Object.values(oddValues).map((value) => answerOf(value, value)),
  ]);
  assert.equal(answers[0], texts.noCredential);
  // The authenticator may answer the first one before the others are made.
  for (const answer of answers.slice(1)) assert.ok([texts.busy, texts.noWindow].includes(answer));
});
