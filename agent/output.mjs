// What the agent prints: one JSON object per standard-output line, free text on
// standard error.
import { readFileSync } from "node:fs";

export const AGENT_VERSION = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")).version;

// A reader that went away cannot be told anything more; that is no reason to crash.
process.stdout.on("error", () => {});
process.stderr.on("error", () => {});

export function printLine(object) {
    process.stdout.write(JSON.stringify(object) + "\n");
}

export function logEvent(level, event, fields = {}) {
    printLine({ level, event, ts: new Date().toISOString(), ...fields });
}

export function note(text) {
    process.stderr.write(`${text}\n`);
}

// A failure the user must read to mend it: the application shows `message` as it is.
export function problem(event, errorClass, message) {
    logEvent("error", event, { errorClass, message });
    note(message);
}

// Prints the answer line and ends the process once standard output has taken it.
export function answerAndExit(object, code = 0) {
    process.stdout.write(JSON.stringify(object) + "\n", () => process.exit(code));
}

export async function readStdin() {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    return Buffer.concat(chunks).toString("utf8");
}
