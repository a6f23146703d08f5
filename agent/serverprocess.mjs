// One stdio server's process. It runs in a process group of its own, so that what it starts
// (a package runner's install, a shell's command, the server itself under npx) is signalled
// with it. Nothing here loads the protocol library: a server can be started while the library
// is still loading.
import { spawn } from "node:child_process";

const STDERR_LINES_KEPT = 40;
const STDERR_LINE_LIMIT = 500;
const COMPLAINT_LIMIT = 300;

// Lines of a runtime's crash report that tell nothing about what went wrong.
const NOISE = [
    /^Node\.js v\d/, // Node's version footer
    /^Bun v\d/,
    /^\s+at\s/, // stack frames
    /^\s*\^+\s*$/, // the caret under the source line
    /^\s*[{}]\s*$/, // the braces around an error's own fields
    /^npm (?:error|ERR!) (?:A complete log of this run can be found in|Log files were not written)/,
    /^npm (?:error|ERR!)\s*$/,
    /^npm notice\b/, // npm's news of a newer npm
];
// The line a thrown error is reported with: "Error: …", "TypeError [ERR_X]: …",
// "ModuleNotFoundError: …", "java.lang.IllegalStateException: …".
const ERROR_LINE = /^(?:Uncaught\s+)?(?:[A-Za-z_$][\w$.]*)?(?:Error|Exception)\b(?:\s*\[[^\]]*\])?:\s*\S/;

// The line of a server's standard error that says what went wrong: the last thrown error's
// line, or else the last lines that are not noise, up to a sensible length.
export function tellingComplaint(lines) {
    const meaningful = lines.filter((line) => !NOISE.some((noise) => noise.test(line)));
    const thrown = meaningful.filter((line) => ERROR_LINE.test(line)).at(-1);
    if (thrown) return thrown.slice(0, COMPLAINT_LIMIT);
    const kept = [];
    let length = 0;
    for (let i = meaningful.length - 1; i >= 0 && length < COMPLAINT_LIMIT; --i) {
        kept.unshift(meaningful[i]);
        length += meaningful[i].length + 1;
    }
    const text = kept.join(" ");
    return text.length > COMPLAINT_LIMIT ? text.slice(text.length - COMPLAINT_LIMIT) : text;
}

function signalGroup(pid, signal) {
    try {
        process.kill(-pid, signal);
    } catch {
        // the group is gone
    }
}

export class ServerProcess {
    #pending = [];
    #reader;
    #partialLine = "";
    #terminating;

    constructor({ command, args, env, cwd }) {
        this.stderrLines = [];
        this.exit = undefined; // { code, signal } once it has ended
        this.child = spawn(command, args, { env, cwd, stdio: ["pipe", "pipe", "pipe"], detached: true });
        this.started = new Promise((resolve, reject) => {
            this.child.once("spawn", resolve);
            this.child.once("error", reject);
        });
        // Never left unhandled: a failed start is reported through `started`.
        this.started.catch(() => {});
        this.ended = new Promise((resolve) => {
            this.child.once("close", (code, signal) => {
                this.exit = { code, signal };
                resolve();
            });
            this.child.once("error", () => {
                this.exit ??= { code: null, signal: null };
                resolve();
            });
        });
        this.child.stdout.on("data", (chunk) => (this.#reader ? this.#reader(chunk) : this.#pending.push(chunk)));
        this.child.stderr.setEncoding("utf8");
        this.child.stderr.on("data", (text) => this.#keepStderr(text));
        this.child.stderr.on("end", () => this.#keepStderr("\n"));
        this.child.stdin.on("error", () => {}); // a server that went away reads nothing more
    }

    get pid() {
        return this.child.pid;
    }

    // What the server wrote on its standard output so far, then everything it writes.
    read(reader) {
        this.#reader = reader;
        for (const chunk of this.#pending.splice(0)) reader(chunk);
    }

    write(text) {
        return new Promise((resolve, reject) => {
            if (this.exit || !this.child.stdin.writable) reject(new Error("Not connected"));
            else if (this.child.stdin.write(text)) resolve();
            else this.child.stdin.once("drain", resolve);
        });
    }

    complaint() {
        return tellingComplaint(this.stderrLines);
    }

    // SIGTERM to the server's whole group at once, SIGKILL to it when the server is still
    // there after graceMs. Returns when it has ended, or shortly after the SIGKILL. A second
    // call waits for the first.
    terminate(graceMs) {
        this.#terminating ??= this.#terminate(graceMs);
        return this.#terminating;
    }

    async #terminate(graceMs) {
        if (this.exit || !this.pid) return;
        this.child.stdin.end();
        signalGroup(this.pid, "SIGTERM");
        const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());
        await Promise.race([this.ended, wait(graceMs)]);
        if (this.exit) return;
        signalGroup(this.pid, "SIGKILL");
        await Promise.race([this.ended, wait(500)]);
    }

    // Whole lines only: a line may come in several chunks.
    #keepStderr(text) {
        const lines = (this.#partialLine + text).split(/\r\n|\r|\n/);
        this.#partialLine = lines.pop().slice(0, STDERR_LINE_LIMIT);
        for (const line of lines) {
            if (line.trim() === "") continue;
            this.stderrLines.push(line.trimEnd().slice(0, STDERR_LINE_LIMIT));
            if (this.stderrLines.length > STDERR_LINES_KEPT) this.stderrLines.shift();
        }
    }
}
