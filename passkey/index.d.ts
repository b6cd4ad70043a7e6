// Types of the larkspire-passkey module. `assert` resolves with JSON text; parse it as
// `PasskeyResult`.

/** Whether passkey sign-in can work in this process. Arguments are ignored. */
export function isAvailable(): boolean;

/**
 * Runs one WebAuthn assertion over the host window and resolves with a result text.
 * The promise never rejects.
 * @param windowHandle the host window's native handle (its first 8 bytes are used)
 * @param options WebAuthn request options as JSON text: "challenge" (base64url, required),
 *   "rpId", "allowCredentials" ([{ id }]), "userVerification"
 */
export function assert(windowHandle: Buffer, options: string): Promise<string>;

export type PasskeyErrorCode = 'unsupported' | 'busy' | 'failed' | 'cancelled' | 'no_credential';

/** The error text: one member "error". */
export interface PasskeyErrorResult {
  error: { code: PasskeyErrorCode; message: string };
}

/** The success text: one member "response", a WebAuthn authentication response. */
export interface PasskeySuccessResult {
  response: {
    id: string;
    rawId: string;
    type: 'public-key';
    // A security key is a roaming authenticator, not one built into the computer.
    authenticatorAttachment: 'cross-platform';
    clientExtensionResults: Record<string, never>;
    response: {
      clientDataJSON: string;
      authenticatorData: string;
      signature: string;
      /** Present only when the credential has a user handle. */
      userHandle?: string;
    };
  };
}

/** What the text of `assert` parses to. */
export type PasskeyResult = PasskeySuccessResult | PasskeyErrorResult;
