// The round trip of one assertion through the test build (request, libfido2 to a software
// security key on the request's worker thread, result text back on the JavaScript thread),
// against a promise resolved synchronously with a text of the same kind, in one run.
import { performance } from 'node:perf_hooks';
import { loadTestModule, startDisplay, windowHandle } from '../../tests/node/passkey-harness.mjs';

const count = Number(process.argv[2] ?? 2000);
const passkey = loadTestModule();
const display = await startDisplay();
try {
  const rpId = 'larkspire.example';
  passkey.virtualAuthenticator('addKey', JSON.stringify({
    pin: null, uv: false, touch: 'auto', credentials: [{ rpId, userHandle: 'AQID', discoverable: true }],
  }));
  const window = windowHandle(display.windowId);
  const options = JSON.stringify({ challenge: 'AAECAwQFBgcICQoLDA0ODw', rpId });
  const sample = await passkey.assert(window, options);

  const measure = async (operation) => {
    for (let i = 0; i < Math.min(count, 500); i += 1) await operation();
    const start = performance.now();
    for (let i = 0; i < count; i += 1) await operation();
    return ((performance.now() - start) * 1000) / count;
  };
  const baseline = await measure(() => Promise.resolve(sample));
  const roundTrip = await measure(() => passkey.assert(window, options));
  console.log(`assertions: ${count}`);
  console.log(`promise resolved synchronously: ${baseline.toFixed(2)} us per call`);
  console.log(`assertion round trip:           ${roundTrip.toFixed(1)} us per call`);
  console.log(`ratio: ${(roundTrip / baseline).toFixed(0)}x`);
} finally {
  await display.stop();
}
