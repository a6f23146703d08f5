// The benchmark's bare client: the JSON-RPC messages the agent's "inspect" and "call" exchange
// with a server, written by hand with no library, over standard input and output or
// streamable HTTP (Node's own fetch, as the protocol library uses). Reads the same input as
// the agent and prints an answer line of the same kind.
//   node bare-mcp-client.mjs inspect|call < request.json
import { spawn } from "node:child_process";
import { once } from "node:events";
import { setFlagsFromString } from "node:v8";

const mode = process.argv[2];
let input = "";
for await (const chunk of process.stdin) input += chunk;
const request = JSON.parse(input);
const entry = mode === "call" ? request.server : request;
const connection = entry.transport === "stdio" ? overStdio(entry) : overHttp(entry);

let lastId = 0;
const ask = (method, params) => connection.ask({ jsonrpc: "2.0", id: ++lastId, method, params });
await ask("initialize", {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "bare", version: "1" },
});
await connection.tell({ jsonrpc: "2.0", method: "notifications/initialized" });
const answer =
    mode === "call"
        ? await ask("tools/call", { name: request.tool, arguments: request.arguments ?? {} })
        : await ask("tools/list", {});
await connection.close();
process.stdout.write(JSON.stringify({ ok: true, result: answer.result }) + "\n");

function overStdio({ command, args = [], env = {} }) {
    const server = spawn(command, args, { env: { ...process.env, ...env } });
    server.stderr.resume();
    const waiting = new Map();
    let pending = "";
    server.stdout.setEncoding("utf8").on("data", (chunk) => {
        pending += chunk;
        for (let end; (end = pending.indexOf("\n")) >= 0; pending = pending.slice(end + 1)) {
            const message = JSON.parse(pending.slice(0, end));
            waiting.get(message.id)?.(message);
        }
    });
    const send = (message) => server.stdin.write(JSON.stringify(message) + "\n");
    return {
        ask: (message) =>
            new Promise((resolve) => {
                waiting.set(message.id, resolve);
                send(message);
            }),
        tell: async (message) => send(message),
        close: async () => {
            server.kill("SIGTERM");
            await once(server, "close");
        },
    };
}

// Answers come as one JSON body; the fast benchmark server sends no event streams. Fetch is
// set up as the agent sets it up for its short commands (servers.mjs), so that the gap between
// the two stays the library's alone.
function overHttp({ url, headers = {} }) {
    void globalThis.Response;
    setFlagsFromString("--liftoff-only");
    let session;
    const post = async (message, method = "POST") => {
        const response = await fetch(url, {
            method,
            headers: {
                ...headers,
                "Content-Type": "application/json",
                Accept: "application/json, text/event-stream",
                ...(session ? { "Mcp-Session-Id": session } : {}),
            },
            body: message ? JSON.stringify(message) : undefined,
        });
        session ??= response.headers.get("mcp-session-id") ?? undefined;
        const body = await response.text();
        return body ? JSON.parse(body) : undefined;
    };
    return { ask: post, tell: post, close: () => post(undefined, "DELETE") };
}
