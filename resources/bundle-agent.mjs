// Bundles the agent (agent/) into the folder that runs, in the build tree and in the package:
// cli.mjs, the package.json it reads its version from, and the modules its commands load.
// Each command and each part of the protocol library it loads lazily stays a module of its
// own, so that a command reads and compiles only what it uses, from a handful of files instead
// of the libraries' hundreds. The notices and licences of the npm packages bundled go to a file
// of their own, for the package's copyright file.
//
//   node bundle-agent.mjs AGENT_SOURCE_DIR OUT_DIR NOTICES_FILE
import { builtinModules, createRequire } from "node:module";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";

const fail = (text) => {
    process.stderr.write(`bundle-agent: ${text}\n`);
    process.exit(1);
};

const [source, out, notices] = process.argv.slice(2).map((path) => path && resolve(path));
if (!notices) fail("usage: bundle-agent.mjs AGENT_SOURCE_DIR OUT_DIR NOTICES_FILE");
const manifest = JSON.parse(readFileSync(join(source, "package.json"), "utf8"));
let esbuild;
try {
    esbuild = createRequire(join(source, "package.json"))("esbuild");
} catch {
    fail(`esbuild is not installed in ${source}/node_modules: run scripts/setup`);
}

// Written beside the old bundle and put in its place at the end: chunk names carry a hash, so
// a bundle written over the old one would keep the old chunks.
const staging = `${out}.new`;
rmSync(staging, { recursive: true, force: true });
const result = await esbuild.build({
    absWorkingDir: source,
    entryPoints: ["cli.mjs"],
    bundle: true,
    splitting: true,
    format: "esm",
    platform: "node",
    // The oldest Node the agent supports runs the same file.
    target: `node${manifest.engines.node.replace(/^>=\s*/, "")}`,
    outdir: staging,
    outExtension: { ".js": ".mjs" },
    chunkNames: "[name]-[hash]",
    // Half the bytes to read and parse at each start; the agent shows errors' messages, never
    // their stacks, so the short names cost nothing.
    minify: true,
    metafile: true,
    logLevel: "silent",
}).catch((error) => fail(`esbuild could not bundle the agent:\n${error.message}`));
// What the bundle does not hold is looked for at run time in a node_modules that the package
// does not have: any import but Node's own would fail there, and esbuild leaves an import() of
// a computed name as it is without a word.
if (result.warnings.length > 0) {
    const texts = await esbuild.formatMessages(result.warnings, { kind: "warning" });
    fail(`esbuild warned about the agent's code:\n${texts.join("")}`);
}
const nodeOwn = new Set([...builtinModules, ...builtinModules.map((name) => `node:${name}`)]);
const leftOut = Object.entries(result.metafile.outputs).flatMap(([file, output]) => [
    ...output.imports.filter((i) => i.external && !nodeOwn.has(i.path)).map((i) => `${basename(file)}: ${i.path}`),
    ...(/\bimport\((?!\s*["'])/.test(readFileSync(join(source, file), "utf8")) ? [`${basename(file)}: import() of a computed name`] : []),
]);
if (leftOut.length > 0) fail(`the bundle would load these at run time:\n  ${leftOut.join("\n  ")}`);
copyFileSync(join(source, "package.json"), join(staging, "package.json"));
rmSync(out, { recursive: true, force: true });
renameSync(staging, out);
mkdirSync(dirname(notices), { recursive: true });
writeFileSync(notices, noticesOf(Object.keys(result.metafile.inputs)));

// The packages the bundle holds code of, each with its licence as the package states it.
function noticesOf(inputs) {
    const roots = new Set();
    for (const input of inputs) {
        const match = /^(.*node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(input);
        if (match) roots.add(match[1]);
    }
    const packages = [...roots].map((root) => {
        const about = JSON.parse(readFileSync(join(source, root, "package.json"), "utf8"));
        const licenceFile = readdirSync(join(source, root)).find((name) => /^(licen[cs]e|copying)(\.|$)/i.test(name));
        const text = licenceFile ? readFileSync(join(source, root, licenceFile), "utf8").trim() : undefined;
        return { name: about.name, version: about.version, licence: about.license, text };
    });
    packages.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    return packages
        .map(({ name, version, licence, text }) =>
            [`Package: ${name} ${version}`, `License: ${licence}`, ...(text ? ["", indent(text)] : [])].join("\n"),
        )
        .join("\n\n")
        .concat("\n");
}

function indent(text) {
    return text
        .split("\n")
        .map((line) => (line.trim() === "" ? " ." : ` ${line}`))
        .join("\n");
}
