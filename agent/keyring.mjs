// Values written as "keychain:<item>" in a server's environment or headers name a Secret
// Service item whose attribute "service" is <item> (what `secret-tool store --label=…
// service <item>` creates). They are read when the server starts, never stored or printed.
import { execFile } from "node:child_process";
import { EntryError } from "./servers.mjs";
import { KEYRING_PREFIX, isKeyringReference, secretForms } from "./secrets.mjs";

const LOOKUP_TIMEOUT_MS = 10_000;

export function keyringItem(value) {
    return isKeyringReference(value) ? value.slice(KEYRING_PREFIX.length) : undefined;
}

function lookup(item) {
    return new Promise((resolve, reject) => {
        // No shell: the item name is handed over as one argument.
        execFile("secret-tool", ["lookup", "service", item], { timeout: LOOKUP_TIMEOUT_MS, encoding: "utf8" }, (error, stdout) => {
            if (error?.code === "ENOENT") reject(new EntryError(`The keyring could not be read for ${item}: secret-tool is not installed.`));
            else if (error?.killed) reject(new EntryError(`The keyring did not answer for ${item}.`));
            else if (error || stdout === "") reject(new EntryError(`No keyring item named ${item}.`));
            // An item stored from a pipe keeps the line feed that ended the input.
            else resolve(stdout.replace(/\r?\n$/, ""));
        });
    });
}

// A copy of the map with every keyring reference replaced by the item's secret; the
// secrets are added to `secrets` so that no text we print can carry them.
export async function resolveKeyringValues(map, secrets) {
    const resolved = { ...map };
    for (const [name, value] of Object.entries(map)) {
        const item = keyringItem(value);
        if (item === undefined) continue;
        resolved[name] = await lookup(item);
        secrets.push(...secretForms(resolved[name]));
    }
    return resolved;
}
