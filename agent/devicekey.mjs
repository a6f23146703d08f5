// "init" and "pubkey": one Ed25519 device key per machine name in the state folder.
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync } from "node:crypto";
import { readFileSync } from "node:fs";
import { writePrivateFile } from "./files.mjs";
import { join } from "node:path";
import { note, printLine } from "./output.mjs";
import { stateDirectory } from "./paths.mjs";

// The machine name becomes part of a file name, so only names of the naming rule pass.
const MACHINE_NAME = /^[a-z0-9]{1,16}$/;

function machineName(argv) {
    const at = argv.indexOf("--machine");
    const name = at >= 0 ? argv[at + 1] : undefined;
    if (typeof name !== "string" || !MACHINE_NAME.test(name)) {
        note("A machine name of 1 to 16 lowercase letters or digits is needed: --machine NAME");
        process.exit(2);
    }
    return name;
}

function keyPath(name) {
    return join(stateDirectory(), `device-key-${name}.pem`);
}

function readKey(name) {
    try {
        return createPrivateKey(readFileSync(keyPath(name), "utf8"));
    } catch (error) {
        if (error.code === "ENOENT") return undefined;
        throw error;
    }
}

export function init(argv) {
    const name = machineName(argv);
    if (readKey(name)) {
        note(`The device key for ${name} already exists.`);
        return;
    }
    const { privateKey } = generateKeyPairSync("ed25519");
    writePrivateFile(keyPath(name), privateKey.export({ format: "pem", type: "pkcs8" }), { keepExisting: true });
    note(`Created the device key for ${name}.`);
}

export function pubkey(argv) {
    const name = machineName(argv);
    const key = readKey(name);
    if (!key) {
        note(`There is no device key for ${name}; run init --machine ${name} first.`);
        process.exit(1);
    }
    const { kty, crv, x } = createPublicKey(key).export({ format: "jwk" });
    // RFC 7638 thumbprint: the required members in lexicographic order, no blanks.
    const kid = createHash("sha256").update(JSON.stringify({ crv, kty, x })).digest("base64url");
    printLine({ kty, crv, x, kid });
}
