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

// Told to stop: the server's group is ended first, else it would outlive us.
function stopWith(connection) {
    process.once("SIGTERM", async () => {
        await connection.close(STOP_GRACE_MS);
        process.exit(143);
    });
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
        connection = new ServerConnection(readEntry(entry));
        stopWith(connection);
        const limit = connection.runner ? DOWNLOAD_ALLOWANCE_MS : INSPECT_DEADLINE_MS;
        const tools = await withDeadline(limit, async () => {
            await connection.connect(limit);
            return connection.listTools(limit);
        });
        await finish(connection, { ok: true, tools: tools.filter((t) => typeof t?.name === "string").map(describeTool) });
    } catch (error) {
        const limit = connection?.runner ? DOWNLOAD_ALLOWANCE_MS : INSPECT_DEADLINE_MS;
        await finish(connection, { ok: false, error: failureText(error, connection, limit) });
    }
}

export async function call() {
    const input = parseInput(await readStdin());
    let connection;
    try {
        if (!isObject(input) || typeof input.tool !== "string" || input.tool === "")
            throw new EntryError("The call needs a server, a tool name and arguments.");
        const args = input.arguments ?? {};
        if (!isObject(args)) throw new EntryError("The tool's arguments must be a JSON object.");
        connection = new ServerConnection(readEntry(input.server));
        stopWith(connection);
        const limit = callLimit(input.server);
        const { result, ms } = await withDeadline(limit, async () => {
            await connection.connect(limit);
            const started = performance.now();
            const result = await connection.callTool(input.tool, args, limit);
            return { result, ms: Math.round(performance.now() - started) };
        });
        await finish(connection, { ok: true, result: callResult(result), ms });
    } catch (error) {
        await finish(connection, { ok: false, error: failureText(error, connection, callLimit(input?.server)) });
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

function failureText(error, connection, limitMs) {
    if (error instanceof Deadline && connection?.runner)
        return `The server was still being fetched or started by ${connection.runner} after ${Math.floor(limitMs / 60_000)} minutes. Check the network connection, then ask again.`;
    if (error instanceof Deadline) return `The server did not answer within ${Math.floor(limitMs / 1000)} seconds.`;
    if (error instanceof EntryError) return error.message;
    if (error instanceof SyntaxError || !connection) return "The request could not be read.";
    return connection.describe(error);
}
