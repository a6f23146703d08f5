// Bundles the agent (agent/) into the folder that runs, in the build tree and in the package:
// cli.mjs, which holds the agent's own modules, each evaluated when a command first imports
// it (one file to find and read at each start, not a dozen), and the package.json it reads its
// version from. The protocol library is one classic script of its own (library-<digest>.js),
// whose parts are evaluated when first asked for, with a V8 code cache of it made here for the
// Node that runs this (agent/library.mjs loads them): compiling the library was most of a
// short command's own time. The notices and licences of the npm packages bundled go to a file
// of their own, for the package's copyright file.
//
//   node bundle-agent.mjs AGENT_SOURCE_DIR OUT_DIR NOTICES_FILE
import { builtinModules, createRequire } from "node:module";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { basename, dirname, join, relative, resolve } from "node:path";
import { pathToFileURL } from "node:url";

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
// The oldest Node the agent supports runs the same files.
const target = `node${manifest.engines.node.replace(/^>=\s*/, "")}`;
// Half the bytes to read and parse at each start; the agent shows errors' messages, never
// their stacks, so the short names cost nothing.
const common = { absWorkingDir: source, bundle: true, platform: "node", target, minify: true, metafile: true, logLevel: "silent" };

// Written beside the old bundle and put in its place at the end: the library's name carries a
// digest, so a bundle written over the old one would keep the old library.
const staging = `${out}.new`;
rmSync(staging, { recursive: true, force: true });
const library = await bundleLibrary(libraryParts());
const result = await esbuild.build({
    ...common,
    entryPoints: ["cli.mjs"],
    format: "esm",
    outdir: staging,
    outExtension: { ".js": ".mjs" },
    plugins: [fromLibrary(library)],
}).catch((error) => fail(`esbuild could not bundle the agent:\n${error.message}`));
// What the bundle does not hold is looked for at run time in a node_modules that the package
// does not have: any import but Node's own would fail there, and esbuild leaves an import() of
// a computed name as it is without a word.
const warnings = [...library.result.warnings, ...result.warnings];
if (warnings.length > 0) {
    const texts = await esbuild.formatMessages(warnings, { kind: "warning" });
    fail(`esbuild warned about the agent's code:\n${texts.join("")}`);
}
const nodeOwn = new Set([...builtinModules, ...builtinModules.map((name) => `node:${name}`)]);
const outputs = { ...library.result.metafile.outputs, ...result.metafile.outputs };
const leftOut = Object.entries(outputs).flatMap(([file, output]) => [
    ...output.imports.filter((i) => i.external && !nodeOwn.has(i.path)).map((i) => `${basename(file)}: ${i.path}`),
    ...(/\bimport\((?!\s*["'])/.test(readFileSync(join(source, file), "utf8")) ? [`${basename(file)}: import() of a computed name`] : []),
]);
if (leftOut.length > 0) fail(`the bundle would load these at run time:\n  ${leftOut.join("\n  ")}`);
copyFileSync(join(source, "package.json"), join(staging, "package.json"));
rmSync(out, { recursive: true, force: true });
renameSync(staging, out);
mkdirSync(dirname(notices), { recursive: true });
writeFileSync(notices, noticesOf([...Object.keys(library.result.metafile.inputs), ...Object.keys(result.metafile.inputs)]));

// The library's modules the agent's sources import, by the names written out there.
function libraryParts() {
    const parts = new Set();
    for (const file of readdirSync(source).filter((name) => name.endsWith(".mjs"))) {
        const text = readFileSync(join(source, file), "utf8");
        for (const [, name] of text.matchAll(/["'](@modelcontextprotocol\/sdk\/[^"']+)["']/g)) parts.add(name);
    }
    return [...parts].sort();
}

// The library's script, named by a digest of its text, and its code cache for this Node;
// returns each part's export names.
async function bundleLibrary(parts) {
    const loaders = parts.map((name) => `${JSON.stringify(name)}: () => import(${JSON.stringify(name)}),`);
    const entry = `export default {\n${loaders.join("\n")}\n};\n`;
    const result = await esbuild.build({
        ...common,
        stdin: { contents: entry, resolveDir: source, sourcefile: "library-parts.mjs" },
        format: "cjs",
        // The parts stay functions that evaluate their modules when called, with no import()
        // left for the script, which Node's vm could not serve.
        supported: { "dynamic-import": false },
        outfile: join(staging, "library.js"),
        write: false,
        plugins: [validatorOnFirstUse()],
    }).catch((error) => fail(`esbuild could not bundle the protocol library:\n${error.message}`));
    const text = result.outputFiles[0].text;
    const digest = createHash("sha256").update(text).digest("hex").slice(0, 16);
    const file = `library-${digest}.js`;
    const path = join(staging, file);
    mkdirSync(staging, { recursive: true });
    writeFileSync(path, text);
    // The metafile names the output as esbuild would have written it.
    result.metafile.outputs = { [relative(source, path)]: Object.values(result.metafile.outputs)[0] };
    const { cacheName, cacheOfLibrary, compileLibrary } = await import(pathToFileURL(join(source, "library.mjs")).href);
    const compiled = compileLibrary(path, text);
    const exports = {};
    for (const name of parts) {
        exports[name] = Object.keys(await compiled.parts[name]());
        const odd = exports[name].filter((key) => !/^[A-Za-z_$][\w$]*$/.test(key) || key === "default");
        if (odd.length > 0) fail(`${name} exports names the bundle cannot pass on: ${odd.join(", ")}`);
    }
    writeFileSync(join(staging, cacheName(path)), await cacheOfLibrary(compiled));
    return { result, file, exports };
}

// The library's client makes a JSON Schema validator of its own only when it is given none;
// the agent always gives one, made on first use. Its module and ajv's are then evaluated on
// first use too: in place of the library's module, one whose class loads it when constructed.
function validatorOnFirstUse() {
    const namespace = "validator-on-first-use";
    return {
        name: namespace,
        setup(build) {
            build.onResolve({ filter: /\/validation\/ajv-provider\.js$/ }, async (args) => {
                // The stand-in's own require of the module, and the resolve below.
                if (args.namespace === namespace || args.pluginData === "real") return undefined;
                const { kind, importer, resolveDir } = args;
                const real = await build.resolve(args.path, { kind, importer, resolveDir, pluginData: "real" });
                return real.errors.length > 0 ? { errors: real.errors } : { path: real.path, namespace };
            });
            build.onLoad({ filter: /.*/, namespace }, (args) => ({
                contents: `export class AjvJsonSchemaValidator {
                    constructor(...options) {
                        return new (require(${JSON.stringify(args.path)}).AjvJsonSchemaValidator)(...options);
                    }
                }`,
                resolveDir: dirname(args.path),
            }));
        },
    };
}

// The agent's imports of the library's modules, served from the library's script.
function fromLibrary({ file, exports }) {
    return {
        name: "from-library",
        setup(build) {
            build.onResolve({ filter: /^@modelcontextprotocol\/sdk\// }, (args) => {
                if (!Object.hasOwn(exports, args.path))
                    return { errors: [{ text: `${args.path} is not a part of the bundled library` }] };
                return { path: args.path, namespace: "from-library" };
            });
            build.onLoad({ filter: /.*/, namespace: "from-library" }, (args) => ({
                contents: `import { libraryPart } from "./library.mjs";
                    const part = await libraryPart(${JSON.stringify(`./${file}`)}, ${JSON.stringify(args.path)});
                    export const { ${exports[args.path].join(", ")} } = part;`,
                resolveDir: source,
            }));
        },
    };
}

// The packages the bundle holds code of, each with its licence as the package states it.
function noticesOf(inputs) {
    const roots = new Set();
    for (const input of inputs) {
        // Modules of a plugin (namespace:path) stand for files that are listed too.
        const match = /^(?![\w-]+:)(.*node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(input);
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
