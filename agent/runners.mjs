// Package runners (npx, pnpm dlx, bunx, uvx, docker run, …) fetch the server they run on its
// first start, which takes far longer than a server takes to answer. What the agent knows
// about them: which commands are one, how long a first fetch may take, and what a copy that
// a cut-off fetch left incomplete looks like.
import { basename } from "node:path";

// How long a package runner may take to fetch and start its server before it must answer.
// The application waits a little longer for the whole command (its download time-out).
export const DOWNLOAD_ALLOWANCE_MS = 240_000;

const firstWord = (args) => args.find((arg) => !arg.startsWith("-"));

// The runner's name as the user would type it, or undefined for any other command.
export function packageRunner(command, args = []) {
    const program = basename(String(command));
    const sub = firstWord(args);
    if (["npx", "pnpx", "bunx", "uvx"].includes(program)) return program;
    if (program === "npm" && (sub === "exec" || sub === "x")) return "npm exec";
    if ((program === "pnpm" || program === "yarn") && sub === "dlx") return `${program} dlx`;
    if (program === "bun" && sub === "x") return "bunx";
    if (program === "uv" && sub === "tool" && firstWord(args.slice(args.indexOf("tool") + 1)) === "run")
        return "uvx";
    if (program === "pipx" && sub === "run") return "pipx run";
    if ((program === "docker" || program === "podman") && sub === "run") return `${program} run`;
    return undefined;
}

// npx keeps each package it runs in a folder of its own, ~/.npm/_npx/<hash>, and pnpm dlx in
// <cache>/dlx/<hash>. A fetch cut off halfway leaves a folder whose modules are missing, and
// every later start fails on it the same way until it is deleted.
const MISSING_MODULE = /Cannot find (?:package|module)|ERR_MODULE_NOT_FOUND|MODULE_NOT_FOUND/;
const CACHE_FOLDER = /(\/[^\s'"`]*?\/(?:_npx|dlx)\/[0-9a-zA-Z]+)\//;

// What to do about a server that failed with `complaint`, when the runner's copy of it looks
// incomplete; undefined otherwise.
export function incompleteCopyAdvice(runner, complaint) {
    if (!runner || !MISSING_MODULE.test(complaint)) return undefined;
    const folder = CACHE_FOLDER.exec(complaint)?.[1];
    if (folder)
        return `The copy of this server that ${runner} keeps in ${folder} is incomplete, most likely because a download was cut off. Delete that folder; the server is fetched again on its next start.`;
    return `A part of this server is missing from ${runner}'s cache, most likely because a download was cut off. Clear ${runner}'s cache; the server is fetched again on its next start.`;
}

// npm's report of a package its registry does not have, among a runner's lines:
// "npm error 404  The requested resource '@scope/name@*' could not be found or …".
const NOT_IN_REGISTRY = /^npm (?:error|ERR!) 404\s+The requested resource '(.+?)(?:@[^@']*)?' could not be found/;

// What to do about a package the runner could not find; undefined for any other failure.
export function missingPackageAdvice(runner, lines) {
    if (!runner) return undefined;
    const name = lines.map((line) => NOT_IN_REGISTRY.exec(line)?.[1]).findLast(Boolean);
    if (!name) return undefined;
    return `${runner} could not find the package ${name} in the npm registry. Check the package name in the server's args.`;
}
