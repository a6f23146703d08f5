// "init" and "pubkey": one Ed25519 device key per machine name in the state folder.
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync, randomBytes } from "node:crypto";
import { closeSync, fsyncSync, linkSync, mkdirSync, openSync, readFileSync, unlinkSync, writeSync } from "node:fs";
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

// Writes the new key beside its place and links it in, so that a key already there is
// never replaced and a reader never sees half a file.
function storeKey(name, pem) {
    const directory = stateDirectory();
    mkdirSync(directory, { recursive: true, mode: 0o700 });
    const temporary = join(directory, `.device-key-${name}.${randomBytes(6).toString("hex")}.tmp`);
    const fd = openSync(temporary, "wx", 0o600);
    try {
        writeSync(fd, pem);
        fsyncSync(fd);
    } finally {
        closeSync(fd);
    }
    try {
        linkSync(temporary, keyPath(name));
    } catch (error) {
        if (error.code !== "EEXIST") throw error;
    } finally {
        unlinkSync(temporary);
    }
}

export function init(argv) {
    const name = machineName(argv);
    if (readKey(name)) {
        note(`The device key for ${name} already exists.`);
        return;
    }
    const { privateKey } = generateKeyPairSync("ed25519");
    storeKey(name, privateKey.export({ format: "pem", type: "pkcs8" }));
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
