// The benchmark's server: an MCP server that starts as fast as Node does (no library), with one
// tool, echo {text}, so that what a client costs is not hidden behind what the server costs.
//   node fast-mcp-server.mjs          over standard input and output
//   node fast-mcp-server.mjs http     streamable HTTP on a loopback port, which it prints
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { createInterface } from "node:readline";

function resultOf(message) {
    switch (message.method) {
        case "initialize":
            return {
                protocolVersion: message.params.protocolVersion,
                capabilities: { tools: {} },
                serverInfo: { name: "fast", version: "1.0.0" },
            };
        case "tools/list":
            return {
                tools: [
                    {
                        name: "echo",
                        description: "Answers with the text it is given.",
                        inputSchema: { type: "object", properties: { text: { type: "string" } } },
                    },
                ],
            };
        case "tools/call":
            return { content: [{ type: "text", text: String(message.params.arguments?.text ?? "") }] };
        default:
            return {};
    }
}

const answerOf = (message) => JSON.stringify({ jsonrpc: "2.0", id: message.id, result: resultOf(message) });

if (process.argv[2] === "http") {
    // Answers each request with one JSON body (no event stream), opens a session at initialize
    // and ends it on DELETE; a GET for a stream of the server's own messages is refused.
    const server = createServer(async (request, response) => {
        if (request.method === "DELETE") return void response.writeHead(200).end();
        if (request.method !== "POST") return void response.writeHead(405).end();
        let body = "";
        for await (const chunk of request) body += chunk;
        const message = JSON.parse(body);
        if (message.id === undefined) return void response.writeHead(202).end();
        const headers = { "Content-Type": "application/json" };
        if (message.method === "initialize") headers["Mcp-Session-Id"] = randomUUID();
        response.writeHead(200, headers).end(answerOf(message));
    });
    server.listen(0, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
} else {
    createInterface({ input: process.stdin }).on("line", (line) => {
        const message = JSON.parse(line);
        if (message.id !== undefined) process.stdout.write(answerOf(message) + "\n");
    });
}
