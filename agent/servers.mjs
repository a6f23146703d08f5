// Reaching one configured MCP server: checking its entry, building its transport and keeping
// the texts we print free of its secrets. The protocol library is loaded only when a server is
// reached, and a stdio server is started before it loads, so the two happen side by side.
import { setFlagsFromString } from "node:v8";
import { config as configureSchemas } from "zod/v4/core";
import { AGENT_VERSION } from "./output.mjs";
import { resolveKeyringValues } from "./keyring.mjs";
import { incompleteCopyAdvice, missingPackageAdvice, packageRunner } from "./runners.mjs";
import { envSecrets, headerSecrets, redact, urlSecrets } from "./secrets.mjs";
import { folderAdvice, refusalText, startFailure, tooLargeText, urlCredentialsText } from "./failures.mjs";
import { ServerProcess } from "./serverprocess.mjs";

// The protocol library's modules are named in full at each import(): the bundler
// (resources/bundle-agent.mjs) follows only names written out.
const MB = 1024 * 1024;
// The protocol library's code for a connection that ended before its answer.
const CONNECTION_CLOSED = -32000;
const connectionClosed = () => Object.assign(new Error("Connection closed"), { code: CONNECTION_CLOSED });
// What a stdio server inherits from us besides its own variables, as the library's own stdio
// transport gives it.
const INHERITED_VARIABLES = ["HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER"];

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
            secrets: envSecrets(entry.env ?? {}),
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
        const secrets = [...headerSecrets(entry.headers ?? {}), ...urlSecrets(url)];
        return { transport, url, headers: entry.headers ?? {}, secrets };
    }
    throw new EntryError("The server's transport must be stdio, sse or http.");
}

function inheritedEnvironment() {
    const env = {};
    for (const name of INHERITED_VARIABLES) {
        const value = process.env[name];
        // A shell function exported in a variable is no value to hand on.
        if (value !== undefined && !value.startsWith("()")) env[name] = value;
    }
    return env;
}

// The protocol library's client over a server process of ours; messages are read and written
// as the library's own stdio transport does.
class ProcessTransport {
    constructor(server, { ReadBuffer, serializeMessage, STDIO_DEFAULT_MAX_BUFFER_SIZE }, graceMs) {
        this.server = server;
        this.graceMs = graceMs;
        this.maxBytes = STDIO_DEFAULT_MAX_BUFFER_SIZE ?? 10 * MB;
        this.buffer = new ReadBuffer({ maxBufferSize: this.maxBytes });
        this.serialize = serializeMessage;
        // Set once a message was too large to take: the server is then ended by us.
        this.refusedTooLarge = false;
    }

    async start() {
        await this.server.started;
        // It may have ended while the library loaded.
        if (this.server.exit) throw connectionClosed();
        this.server.read((chunk) => {
            try {
                this.buffer.append(chunk);
            } catch (error) {
                this.refusedTooLarge = true;
                this.onerror?.(error);
                this.close();
                return;
            }
            for (;;) {
                let message;
                try {
                    message = this.buffer.readMessage();
                } catch (error) {
                    this.onerror?.(error);
                    continue;
                }
                if (message === null) break;
                this.onmessage?.(message);
            }
        });
        this.server.ended.then(() => this.onclose?.());
    }

    send(message) {
        if (this.server.exit) return Promise.reject(connectionClosed());
        return this.server.write(this.serialize(message));
    }

    async close() {
        this.buffer.clear();
        await this.server.terminate(this.graceMs);
    }
}

async function remoteTransport(spec) {
    const requestInit = { headers: spec.headers };
    if (spec.transport === "sse") {
        const { SSEClientTransport } = await import("@modelcontextprotocol/sdk/client/sse.js");
        return new SSEClientTransport(spec.url, { requestInit });
    }
    const { StreamableHTTPClientTransport } = await import("@modelcontextprotocol/sdk/client/streamableHttp.js");
    return new StreamableHTTPClientTransport(spec.url, { requestInit });
}

// The library's validator of tools' output schemas, made when a tool first has one: making it
// costs a short command more than its whole exchange with a fast server, and a call made
// without listing the tools never uses it.
function builtOnFirstUse(Validator) {
    let validator;
    return { getValidator: (schema) => (validator ??= new Validator()).getValidator(schema) };
}

// Node's fetch parses HTTP with a WebAssembly module that V8 goes on optimising in the
// background; a process that exits after one answer gains nothing from it, yet its exit waits
// for that work (about 100 ms) and the optimised code costs some 30 MB. The flag is set once
// fetch's code is loaded (reading Response loads it): Node's cache of its compiled code is
// refused for what loads after a change of flags.
function fetchWithoutOptimising() {
    void globalThis.Response;
    setFlagsFromString("--liftoff-only");
}

// The schema library compiles a parser of its own for each kind of object, which pays off only
// over many messages: a process that ends after one answer parses each kind once or twice, and
// compiling cost it more than parsing. Set before the library's schemas are made: they decide
// at their making.
function parseWithoutCompiling() {
    configureSchemas({ jitless: true });
}

function exitText({ code, signal }) {
    return signal ? `The server was ended by ${signal}` : `The server exited with status ${code}`;
}

// One live connection to a server. A stdio server's process keeps the last lines it wrote
// on its standard error, to explain a connection that fails or closes.
export class ServerConnection {
    // closeGraceMs: how long a stdio server may take to end after SIGTERM, however the
    // connection is closed. shortLived: the process ends after this connection's one answer.
    constructor(spec, { closeGraceMs = 1_500, shortLived = false } = {}) {
        this.spec = spec;
        this.closeGraceMs = closeGraceMs;
        this.shortLived = shortLived;
        // A package runner fetches its server on the first start: it gets the time that takes.
        this.runner = spec.transport === "stdio" ? packageRunner(spec.command, spec.args) : undefined;
    }

    async connect(timeoutMs) {
        const spec = this.spec;
        if (this.shortLived) parseWithoutCompiling();
        let transport;
        if (spec.transport === "stdio") {
            spec.env = await resolveKeyringValues(spec.env, spec.secrets);
            // Started first: the server comes up while the library loads.
            this.process = new ServerProcess({
                command: spec.command,
                args: spec.args,
                env: { ...inheritedEnvironment(), ...spec.env },
                cwd: spec.cwd,
            });
            transport = import("@modelcontextprotocol/sdk/shared/stdio.js").then(
                (stdio) => new ProcessTransport(this.process, stdio, this.closeGraceMs),
            );
        } else {
            spec.headers = await resolveKeyringValues(spec.headers, spec.secrets);
            transport = remoteTransport(spec);
        }
        const [{ Client }, { AjvJsonSchemaValidator }, ready] = await Promise.all([
            import("@modelcontextprotocol/sdk/client/index.js"),
            import("@modelcontextprotocol/sdk/validation/ajv-provider.js"),
            transport,
        ]);
        this.transport = ready;
        this.client = new Client(
            { name: "tarn-wick-agent", version: AGENT_VERSION },
            { capabilities: {}, jsonSchemaValidator: builtOnFirstUse(AjvJsonSchemaValidator) },
        );
        this.client.onclose = () => this.onclose?.();
        if (this.shortLived && spec.transport !== "stdio") fetchWithoutOptimising();
        await this.client.connect(ready, { timeout: timeoutMs });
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

    // Words a failure for the user, with the server's own complaint when it left one.
    describe(error) {
        return redact(this.#plainWords(error), this.spec.secrets).slice(0, 500);
    }

    #plainWords(error) {
        // Ending the server was our doing, not a crash of it.
        if (this.transport?.refusedTooLarge) return tooLargeText(this.transport.maxBytes);
        const notStarted = this.spec.transport === "stdio" ? startFailure(error, this.spec) : undefined;
        if (notStarted) return notStarted;
        let text = error instanceof Error ? error.message : String(error);
        const credentials = this.spec.url ? urlCredentialsText(text) : undefined;
        if (credentials) return credentials;
        if (this.spec.url && error?.cause && /fetch failed/.test(text))
            text = `The server at ${this.spec.url.origin} could not be reached (${error.cause.code ?? error.cause.message}).`;
        // The library keeps a remote server's HTTP status beside its text; the status says most.
        const status = httpStatus(error);
        const refusal = refusalText(status, text);
        if (refusal) return refusal;
        if (status !== undefined && !text.startsWith("HTTP ")) text = `HTTP ${status}: ${text}`;
        if (!this.process) return text;
        const exit = this.process.exit;
        if (exit && error?.code === CONNECTION_CLOSED) return this.#withComplaint(`${exitText(exit)} before it answered.`);
        return this.#withComplaint(text, { aside: true });
    }

    // Why a server that was up has gone.
    closedText() {
        const exit = this.process?.exit;
        let text = "The server closed the connection.";
        if (this.transport?.refusedTooLarge) text = tooLargeText(this.transport.maxBytes);
        else if (exit?.signal) text = `${exitText(exit)}.`;
        else if (exit?.code) text = this.#withComplaint(`${exitText(exit)}.`);
        return redact(text, this.spec.secrets).slice(0, 500);
    }

    // Ends the connection. A stdio server's group gets SIGTERM at once and SIGKILL when it is
    // still there after graceMs, so that closing takes hardly longer than that. A streamable
    // HTTP server is told that its session is over, else it keeps it open.
    async close(graceMs = this.closeGraceMs) {
        if (this.transport instanceof ProcessTransport) this.transport.graceMs = graceMs;
        const closing = this.client ? this.#closeClient() : this.process?.terminate(graceMs);
        await Promise.race([
            Promise.resolve(closing).catch(() => {}),
            new Promise((resolve) => setTimeout(resolve, graceMs + 600).unref()),
        ]);
    }

    async #closeClient() {
        if (this.transport?.sessionId !== undefined && typeof this.transport.terminateSession === "function")
            await this.transport.terminateSession().catch(() => {});
        await this.client.close();
    }

    // The text with what the server said on its standard error: after it, or beside it when
    // the server may still be running (its last lines then need not be a complaint). A copy
    // of the server that its runner left incomplete, a package its runner could not find and
    // a folder the server could not create are named instead, with what to do.
    #withComplaint(text, { aside = false } = {}) {
        const complaint = this.process.complaint();
        const lines = this.process.stderrLines;
        const advice =
            incompleteCopyAdvice(this.runner, complaint) ??
            missingPackageAdvice(this.runner, lines) ??
            folderAdvice(lines);
        if (advice) return advice;
        if (!complaint) return text;
        return aside ? `${text} (${complaint})` : `${text.replace(/\.$/, "")}: ${complaint}`;
    }
}

function httpStatus(error) {
    const code = error?.code;
    return Number.isInteger(code) && code >= 100 && code <= 599 ? code : undefined;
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
