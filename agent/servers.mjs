// Reaching one configured MCP server: checking its entry, building the SDK transport and
// keeping the texts we print free of its secrets.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { AGENT_VERSION } from "./output.mjs";
import { resolveKeyringValues } from "./keyring.mjs";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isStringMap = (value) => isObject(value) && Object.values(value).every((v) => typeof v === "string");
const isStringList = (value) => Array.isArray(value) && value.every((v) => typeof v === "string");

export class EntryError extends Error {}

// Checks a server entry as the configuration file holds it and returns the parts the
// transports need. Throws EntryError with a sentence fit to show.
export function readEntry(entry) {
    if (!isObject(entry)) throw new EntryError("The server entry must be a JSON object.");
    const transport = entry.transport;
    if (transport === "stdio") {
        if (typeof entry.command !== "string" || entry.command === "")
            throw new EntryError("The server has no command to run.");
        if (entry.args !== undefined && !isStringList(entry.args))
            throw new EntryError("The server's args must be a list of strings.");
        if (entry.env !== undefined && !isStringMap(entry.env))
            throw new EntryError("The server's env must be an object of strings.");
        if (entry.cwd !== undefined && typeof entry.cwd !== "string")
            throw new EntryError("The server's cwd must be a string.");
        return {
            transport,
            command: entry.command,
            args: entry.args ?? [],
            env: entry.env ?? {},
            cwd: entry.cwd === "" ? undefined : entry.cwd,
            secrets: Object.values(entry.env ?? {}),
        };
    }
    if (transport === "sse" || transport === "http") {
        let url;
        try {
            url = new URL(entry.url);
        } catch {
            throw new EntryError("The server's URL is not valid.");
        }
        if (url.protocol !== "https:" && url.protocol !== "http:")
            throw new EntryError("The server's URL must use http or https.");
        if (entry.headers !== undefined && !isStringMap(entry.headers))
            throw new EntryError("The server's headers must be an object of strings.");
        const secrets = Object.values(entry.headers ?? {});
        if (url.password) secrets.push(url.password, decodeURIComponent(url.password));
        if (url.search.length > 1) secrets.push(url.search.slice(1));
        return { transport, url, headers: entry.headers ?? {}, secrets };
    }
    throw new EntryError("The server's transport must be stdio, sse or http.");
}

// Replaces every secret of the entry that shows up in a text (an SDK error may quote a
// request or an argument) so that nothing we print carries one.
export function redact(text, secrets) {
    let result = String(text);
    for (const secret of secrets) {
        if (typeof secret === "string" && secret.length >= 3) result = result.split(secret).join("[hidden]");
    }
    return result;
}

// One live connection to a server. The last lines a stdio server wrote on its standard
// error are kept to explain a connection that fails or closes.
export class ServerConnection {
    constructor(spec) {
        this.spec = spec;
        this.stderrTail = [];
        this.closed = false;
        this.client = new Client({ name: "tarn-wick-agent", version: AGENT_VERSION }, { capabilities: {} });
    }

    get pid() {
        return this.transport instanceof StdioClientTransport ? this.transport.pid : null;
    }

    async connect(timeoutMs) {
        const spec = this.spec;
        if (spec.transport === "stdio") spec.env = await resolveKeyringValues(spec.env, spec.secrets);
        else spec.headers = await resolveKeyringValues(spec.headers, spec.secrets);
        if (spec.transport === "stdio") {
            this.transport = new StdioClientTransport({
                command: spec.command,
                args: spec.args,
                env: spec.env,
                cwd: spec.cwd,
                stderr: "pipe",
            });
            this.transport.stderr?.on("data", (chunk) => this.#keepStderr(chunk));
        } else {
            const requestInit = { headers: spec.headers };
            this.transport =
                spec.transport === "sse"
                    ? new SSEClientTransport(spec.url, { requestInit })
                    : new StreamableHTTPClientTransport(spec.url, { requestInit });
        }
        this.client.onclose = () => {
            this.closed = true;
            this.onclose?.();
        };
        await this.client.connect(this.transport, { timeout: timeoutMs });
    }

    async listTools(timeoutMs) {
        const tools = [];
        let cursor;
        do {
            const page = await this.client.listTools(cursor ? { cursor } : {}, { timeout: timeoutMs });
            tools.push(...(page.tools ?? []));
            cursor = page.nextCursor;
        } while (cursor);
        return tools;
    }

    callTool(name, args, timeoutMs) {
        return this.client.callTool({ name, arguments: args }, undefined, { timeout: timeoutMs });
    }

    // Words a failure for the user, with the server's last complaint when it left one.
    describe(error) {
        let text = error instanceof Error ? error.message : String(error);
        if (error?.code === "ENOENT") text = `The command ${this.spec.command} was not found.`;
        else if (this.spec.url && error?.cause && /fetch failed/.test(text))
            text = `The server at ${this.spec.url.origin} could not be reached (${error.cause.code ?? error.cause.message}).`;
        // The SDK keeps a remote server's HTTP status beside its text; the status says most.
        const status = httpStatus(error);
        if (status !== undefined && !text.startsWith("HTTP ")) text = `HTTP ${status}: ${text}`;
        const last = this.stderrTail.at(-1);
        if (last && this.spec.transport === "stdio") text += ` (${last})`;
        return redact(text, this.spec.secrets).slice(0, 500);
    }

    // Ends the connection; a stdio server gets SIGTERM at once and SIGKILL when it is still
    // there after graceMs, so that closing never takes longer than that.
    async close(graceMs) {
        const pid = this.pid;
        if (pid) signal(pid, "SIGTERM");
        const closing = this.client.close().catch(() => {});
        await Promise.race([closing, new Promise((resolve) => setTimeout(resolve, graceMs).unref())]);
        if (pid && !this.closed) signal(pid, "SIGKILL");
    }

    #keepStderr(chunk) {
        for (const line of String(chunk).split(/\r\n|\r|\n/)) {
            const trimmed = line.trim();
            if (trimmed === "") continue;
            this.stderrTail.push(trimmed.slice(0, 300));
            if (this.stderrTail.length > 5) this.stderrTail.shift();
        }
    }
}

function httpStatus(error) {
    const code = error?.code;
    return Number.isInteger(code) && code >= 100 && code <= 599 ? code : undefined;
}

function signal(pid, name) {
    try {
        process.kill(pid, name);
    } catch {
        // already gone
    }
}

// The tool list as the application reads it from an inspect answer.
export function describeTool(tool) {
    const described = { name: tool.name };
    if (typeof tool.description === "string") described.description = tool.description;
    if (typeof tool.annotations?.readOnlyHint === "boolean") described.readOnlyHint = tool.annotations.readOnlyHint;
    if (isObject(tool.inputSchema)) described.inputSchema = tool.inputSchema;
    return described;
}

export { isObject };
