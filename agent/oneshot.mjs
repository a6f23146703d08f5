// The short commands "inspect" and "call": one server, one answer line, then exit.
import { EntryError, ServerConnection, describeTool, isObject, readEntry } from "./servers.mjs";
import { answerAndExit, readStdin } from "./output.mjs";
import { DOWNLOAD_ALLOWANCE_MS } from "./runners.mjs";

// The application stops inspect after 25 s and call after 65 s; answering a little
// earlier lets it show our explanation instead of its own time-out text. A package runner's
// server may first have to be fetched: the application waits longer for it, and so do we.
const INSPECT_DEADLINE_MS = 20_000;
const CALL_DEADLINE_MS = 60_000;
// The application sends SIGKILL 1 s after its SIGTERM at quit, 2 s after it on a time-out.
const STOP_GRACE_MS = 700;
// How often we look whether the application that started us is still there.
const OWNER_CHECK_MS = 250;

// Told to stop, or left by the application (ended without a word, by kill -9 say: we are then
// handed to another parent): the server's group is ended first, else it would outlive us.
function stopWith(connection) {
    const stop = async () => {
        await connection.close(STOP_GRACE_MS);
        process.exit(143);
    };
    process.once("SIGTERM", stop);
    const owner = process.ppid;
    const watch = setInterval(() => {
        if (process.ppid === owner) return;
        clearInterval(watch);
        stop();
    }, OWNER_CHECK_MS);
    watch.unref();
}

class Deadline extends Error {}

async function withDeadline(ms, work) {
    let timer;
    const expired = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Deadline()), ms);
    });
    try {
        return await Promise.race([work(), expired]);
    } finally {
        clearTimeout(timer);
    }
}

function parseInput(text) {
    try {
        return JSON.parse(text);
    } catch {
        return undefined;
    }
}

async function finish(connection, answer) {
    if (connection) await connection.close();
    answerAndExit(answer);
}

export async function inspect() {
    const entry = parseInput(await readStdin());
    let connection;
    try {
        connection = new ServerConnection(readEntry(entry), { shortLived: true });
        stopWith(connection);
        const limit = connection.runner ? DOWNLOAD_ALLOWANCE_MS : INSPECT_DEADLINE_MS;
        const tools = await withDeadline(limit, async () => {
            await connection.connect(limit);
            return connection.listTools(limit);
        });
        await finish(connection, { ok: true, tools: tools.filter((t) => typeof t?.name === "string").map(describeTool) });
    } catch (error) {
        const limitMs = connection?.runner ? DOWNLOAD_ALLOWANCE_MS : INSPECT_DEADLINE_MS;
        await finish(connection, { ok: false, error: failureText(error, connection, { limitMs }) });
    }
}

export async function call() {
    const input = parseInput(await readStdin());
    let connection;
    let phase = { limitMs: CALL_DEADLINE_MS };
    try {
        if (!isObject(input) || typeof input.tool !== "string" || input.tool === "")
            throw new EntryError("The call needs a server, a tool name and arguments.");
        const args = input.arguments ?? {};
        if (!isObject(args)) throw new EntryError("The tool's arguments must be a JSON object.");
        connection = new ServerConnection(readEntry(input.server), { shortLived: true });
        stopWith(connection);
        const callMs = callLimit(input.server);
        // A package runner may first fetch its server: it gets the time that takes, the call
        // then what is left of it, at most its own limit.
        const totalMs = connection.runner ? DOWNLOAD_ALLOWANCE_MS : callMs;
        const begun = performance.now();
        phase = { limitMs: totalMs, connecting: true };
        // The library's own time-outs a little later than ours, whose texts say more.
        await withDeadline(totalMs, () => connection.connect(totalMs + 1000));
        const leftMs = Math.max(1, Math.min(callMs, Math.floor(totalMs - (performance.now() - begun))));
        phase = { limitMs: connection.runner ? leftMs : totalMs, connecting: false };
        const started = performance.now();
        const result = await withDeadline(leftMs, () => connection.callTool(input.tool, args, leftMs + 1000));
        const ms = Math.round(performance.now() - started);
        await finish(connection, { ok: true, result: callResult(result), ms });
    } catch (error) {
        await finish(connection, { ok: false, error: failureText(error, connection, phase) });
    }
}

// The server's own call time-out when it is shorter than ours.
function callLimit(server) {
    const configured = server?.callTimeoutMs;
    return Number.isInteger(configured) && configured > 0 ? Math.min(configured, CALL_DEADLINE_MS) : CALL_DEADLINE_MS;
}

function callResult(result) {
    // Servers of the oldest protocol answer with a bare toolResult.
    if (!Array.isArray(result?.content) && result?.toolResult !== undefined)
        return { content: [{ type: "text", text: JSON.stringify(result.toolResult) }], isError: false };
    return { content: Array.isArray(result?.content) ? result.content : [], isError: result?.isError === true };
}

// "1 minute", "4 minutes", "90 seconds".
function duration(ms) {
    const minutes = ms / 60_000;
    if (Number.isInteger(minutes)) return minutes === 1 ? "1 minute" : `${minutes} minutes`;
    const seconds = Math.floor(ms / 1000);
    return seconds === 1 ? "1 second" : `${seconds} seconds`;
}

function failureText(error, connection, { limitMs, connecting = true }) {
    if (error instanceof Deadline && connection?.runner && connecting)
        return `The server was still being fetched or started by ${connection.runner} after ${duration(limitMs)}. Check the network connection, then ask again.`;
    if (error instanceof Deadline) return `The server did not answer within ${duration(limitMs)}.`;
    if (error instanceof EntryError) return error.message;
    if (error instanceof SyntaxError || !connection) return "The request could not be read.";
    return connection.describe(error);
}
