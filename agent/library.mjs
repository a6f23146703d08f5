// The protocol library as the bundle carries it (resources/bundle-agent.mjs): one classic
// script beside this module, whose parts are evaluated when first asked for. Compiling it was
// much of a short command's own time: V8 compiles the script from a code cache of it when one
// fits this Node, the bundle's own (made at build time) or this user's (made at the first run
// under a Node the bundle's does not fit). The caches hold compiled code of the library's own
// text, never values of a run. A cache that is missing, cut short, of another Node or not
// writable only costs the compile it would have saved. The agent's sources, run as they are,
// import the library directly and never load this.
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { homedir } from "node:os";
import { basename, dirname, isAbsolute, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Script } from "node:vm";

let library;

// The named part's module, as import() would give it.
export function libraryPart(file, name) {
    library ??= load(fileURLToPath(new URL(file, import.meta.url)));
    return library.then((parts) => parts[name]());
}

// Compiles and runs the library's script; the parts are not evaluated yet.
export function compileLibrary(path, source, cachedData) {
    const script = new Script(`(function (require, module, exports) {${source}\n})`, {
        filename: path,
        cachedData,
    });
    const module = { exports: {} };
    script.runInThisContext()(createRequire(path), module, module.exports);
    return { script, parts: module.exports.default };
}

// A code cache of the library with every part evaluated: their modules' code compiled.
export async function cacheOfLibrary({ script, parts }) {
    for (const part of Object.values(parts)) await part();
    return script.createCachedData();
}

// The name of a cache of the library for this Node: V8 takes a cache only from its own
// version, and the library's name carries a digest of its text.
export function cacheName(libraryPath) {
    return `${basename(libraryPath, ".js")}.${process.version}-${process.arch}.cache`;
}

async function load(path) {
    const source = readFileSync(path, "utf8");
    // This user's cache first: it is made only where the bundle's was missing or did not fit.
    const own = userCache(path);
    const cache = (own && readOrNothing(own)) ?? readOrNothing(join(dirname(path), cacheName(path)));
    const compiled = compileLibrary(path, source, cache);
    if (own && (cache === undefined || compiled.script.cachedDataRejected)) await writeCache(own, compiled);
    return compiled.parts;
}

function readOrNothing(path) {
    try {
        return readFileSync(path);
    } catch {
        return undefined;
    }
}

// In the application's own folder of the user's cache, which it keeps closed to others.
function userCache(libraryPath) {
    const configured = process.env.XDG_CACHE_HOME;
    let home;
    try {
        home = homedir();
    } catch {}
    const cacheHome = configured && isAbsolute(configured) ? configured : home && join(home, ".cache");
    // A home that is no absolute path would put it in whatever folder the agent was started in.
    if (!cacheHome || !isAbsolute(cacheHome)) return undefined;
    return join(cacheHome, "tarn-wick", "agent", cacheName(libraryPath));
}

// Written whole under another name, flushed to the disk and renamed, so that an agent reads
// either no cache or all of it, even after a crash of the computer: V8 refuses a cache cut
// short or of another Node, but trusts the rest of one whose header is right.
async function writeCache(path, compiled) {
    const partial = `${path}.${process.pid}`;
    try {
        // Opened first: where it cannot be written, making it would only cost time.
        mkdirSync(dirname(path), { recursive: true, mode: 0o700 });
        const file = openSync(partial, "w", 0o600);
        try {
            writeFileSync(file, await cacheOfLibrary(compiled));
            fsyncSync(file);
        } finally {
            closeSync(file);
        }
        renameSync(partial, path);
    } catch {
        try {
            rmSync(partial, { force: true });
        } catch {}
    }
}
