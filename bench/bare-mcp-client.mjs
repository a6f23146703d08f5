// The benchmark's bare client: the JSON-RPC lines the agent's "inspect" and "call" exchange
// with a stdio server, written by hand with no library. Reads the same input as the agent.
//   node bare-mcp-client.mjs inspect|call < request.json
import { spawn } from "node:child_process";
import { once } from "node:events";

const mode = process.argv[2];
let input = "";
for await (const chunk of process.stdin) input += chunk;
const request = JSON.parse(input);
const entry = mode === "call" ? request.server : request;
const server = spawn(entry.command, entry.args ?? [], { env: { ...process.env, ...entry.env } });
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
let lastId = 0;
const send = (message) => server.stdin.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
const ask = (method, params) =>
    new Promise((resolve) => {
        waiting.set(++lastId, resolve);
        send({ id: lastId, method, params });
    });

await ask("initialize", {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "bare", version: "1" },
});
send({ method: "notifications/initialized" });
const answer =
    mode === "call"
        ? await ask("tools/call", { name: request.tool, arguments: request.arguments ?? {} })
        : await ask("tools/list", {});
server.kill("SIGTERM");
await once(server, "close");
process.stdout.write(JSON.stringify({ ok: true, result: answer.result }) + "\n");
