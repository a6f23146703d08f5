// "run": connect to every enabled server of the configuration and keep status.json fresh
// until SIGTERM. The relay connection is not part of this stand-in.
import { mkdirSync, readFileSync } from "node:fs";
import { writePrivateFile } from "./files.mjs";
import { join } from "node:path";
import { EntryError, ServerConnection, isObject, readEntry } from "./servers.mjs";
import { AGENT_VERSION, logEvent, note } from "./output.mjs";
import { configPath, stateDirectory } from "./paths.mjs";

// Well below the 45 seconds after which the application counts the file as stale.
const STATUS_INTERVAL_MS = 5_000;
const CONNECT_TIMEOUT_MS = 30_000;
const CLOSE_GRACE_MS = 600;
const RELAY_TEXT = "This agent runs the servers locally and does not connect to the relay service.";

function loadConfig(path) {
    let text;
    try {
        text = readFileSync(path, "utf8");
    } catch (error) {
        throw new Error(error.code === "ENOENT" ? `There is no configuration at ${path}.` : `The configuration at ${path} could not be read.`);
    }
    let config;
    try {
        config = JSON.parse(text);
    } catch {
        throw new Error(`The configuration at ${path} is not valid JSON.`);
    }
    if (!isObject(config)) throw new Error(`The configuration at ${path} is not a JSON object.`);
    if (config.servers !== undefined && !isObject(config.servers))
        throw new Error(`The servers of the configuration at ${path} are not an object.`);
    return config;
}

function toolAccess(entry, name) {
    if (Array.isArray(entry.write) && entry.write.includes(name)) return "write";
    if (Array.isArray(entry.read) && entry.read.includes(name)) return "read";
    return undefined;
}

export async function run() {
    let config;
    try {
        config = loadConfig(configPath());
    } catch (error) {
        logEvent("error", "config_unreadable", { errorClass: "config" });
        note(error.message);
        process.exit(1);
    }

    const startedAt = Date.now();
    const statusPath = join(stateDirectory(), "status.json");
    mkdirSync(stateDirectory(), { recursive: true, mode: 0o700 });

    const servers = Object.entries(config.servers ?? {})
        .filter(([, entry]) => !isObject(entry) || entry.enabled !== false)
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([name, entry]) => ({ name, entry: isObject(entry) ? entry : {}, state: {} }));

    let stopping = false;
    const writeStatus = () => {
        if (stopping) return;
        const status = {
            pid: process.pid,
            version: AGENT_VERSION,
            updatedAt: Date.now(),
            connection: { state: "offline", since: startedAt, lastError: RELAY_TEXT },
            servers: servers.map(({ name, entry, state }) => {
                const server = { name };
                if (typeof entry.title === "string") server.title = entry.title;
                if (state.status) server.status = state.status;
                if (state.error) server.error = state.error;
                if (state.tools)
                    server.tools = state.tools.map((tool) => {
                        const access = toolAccess(entry, tool);
                        return access ? { name: tool, access } : { name: tool };
                    });
                return server;
            }),
            calls: { total: 0, failed: 0 },
        };
        if (typeof config.machine === "string" && config.machine !== "") status.machine = config.machine;
        if (typeof config.account === "string") status.account = config.account;
        try {
            writePrivateFile(statusPath, JSON.stringify(status) + "\n");
        } catch (error) {
            note(`The status file could not be written: ${error.message}`);
        }
    };

    const markDown = (server, text) => {
        server.state = { status: "down", error: text };
        logEvent("error", "server_down", { server: server.name, errorClass: "server" });
        note(`${server.name}: ${text}`);
        writeStatus();
    };

    const connectServer = async (server) => {
        let connection;
        try {
            connection = new ServerConnection(readEntry(server.entry));
            server.connection = connection;
            connection.onclose = () => {
                if (!stopping && server.state.status === "up") markDown(server, "The server closed the connection.");
            };
            await connection.connect(CONNECT_TIMEOUT_MS);
            const tools = await connection.listTools(CONNECT_TIMEOUT_MS);
            if (stopping) return;
            server.state = { status: "up", tools: tools.map((tool) => tool?.name).filter((n) => typeof n === "string") };
            logEvent("info", "server_up", { server: server.name, tools: server.state.tools.length });
            writeStatus();
        } catch (error) {
            if (stopping) return;
            markDown(server, error instanceof EntryError || !connection ? error.message : connection.describe(error));
            connection?.close(CLOSE_GRACE_MS);
        }
    };

    const timer = setInterval(writeStatus, STATUS_INTERVAL_MS);
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        clearInterval(timer);
        await Promise.all(servers.map((server) => server.connection?.close(CLOSE_GRACE_MS)));
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);

    writeStatus();
    logEvent("info", "started", { pid: process.pid, servers: servers.length });
    logEvent("warn", "relay_unavailable");
    note(RELAY_TEXT);
    await Promise.all(servers.map(connectServer));
}
