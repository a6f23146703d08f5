// "run": connect to every enabled server of the configuration, start again those that end,
// and keep status.json fresh until SIGTERM, or until the application that started us is
// gone. The relay connection is not part of this stand-in.
import { existsSync, fstatSync, mkdirSync, readFileSync } from "node:fs";
import { whyNotWritten, writePrivateFile } from "./files.mjs";
import { join } from "node:path";
import { EntryError, ServerConnection, isObject, readEntry } from "./servers.mjs";
import { AGENT_VERSION, logEvent, note, problem } from "./output.mjs";
import { configPath, stateDirectory } from "./paths.mjs";
import { DOWNLOAD_ALLOWANCE_MS } from "./runners.mjs";

// Well below the 45 seconds after which the application counts the file as stale.
const STATUS_INTERVAL_MS = 5_000;
// For a server's first answer; a package runner, which may first have to fetch its server,
// gets DOWNLOAD_ALLOWANCE_MS.
const CONNECT_TIMEOUT_MS = 30_000;
// Within the 5 seconds the application gives us between its SIGTERM and its SIGKILL.
const CLOSE_GRACE_MS = 3_000;
// A server that ends on its own is started again after a delay that doubles from the first
// to the most; a run at least STABLE_AFTER_MS long brings it back to the first.
const RESTART_FIRST_MS = 1_000;
const RESTART_MOST_MS = 60_000;
const STABLE_AFTER_MS = 30_000;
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

// What the relay would answer a computer whose name has no device key here: a configuration
// with an account whose machine name was never registered (renamed, say) is refused.
function relayError(config) {
    if (typeof config.account !== "string") return RELAY_TEXT;
    const machine = config.machine;
    const named = typeof machine === "string" && /^[a-z0-9]{1,16}$/.test(machine);
    const hasKey = named && existsSync(join(stateDirectory(), `device-key-${machine}.pem`));
    return hasKey ? RELAY_TEXT : "auth_refused";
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
        problem("config_unreadable", "config", error.message);
        process.exit(1);
    }

    const startedAt = Date.now();
    const statusPath = join(stateDirectory(), "status.json");
    try {
        mkdirSync(stateDirectory(), { recursive: true, mode: 0o700 });
    } catch (error) {
        problem("state_unwritable", "state", `The bridge agent cannot create its state folder ${stateDirectory()}: ${whyNotWritten(error)}`);
        process.exit(1);
    }

    const servers = Object.entries(config.servers ?? {})
        .filter(([, entry]) => !isObject(entry) || entry.enabled !== false)
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        // "starting" until the first connection attempt has ended, so that a server on its way
        // up never reads as down.
        .map(([name, entry]) => ({ name, entry: isObject(entry) ? entry : {}, state: { status: "starting" } }));

    let stopping = false;
    let statusProblem;
    const writeStatus = () => {
        if (stopping) return;
        const status = {
            pid: process.pid,
            version: AGENT_VERSION,
            updatedAt: Date.now(),
            connection: { state: "offline", since: startedAt, lastError: relayError(config) },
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
            statusProblem = undefined;
        } catch (error) {
            const text = `The bridge agent cannot write its status file ${statusPath}: ${whyNotWritten(error)}`;
            // Said once, not at every attempt.
            if (text !== statusProblem) problem("status_unwritable", "state", text);
            statusProblem = text;
        }
    };

    // Reports the server down with its reason and, unless its entry itself is unusable
    // (only a new configuration, and with it a new agent, can mend that), starts it again.
    const markDown = (server, text, restart) => {
        server.state = { status: "down", error: text };
        const fields = { server: server.name, errorClass: "server" };
        if (restart) fields.restartInMs = scheduleRestart(server);
        logEvent("error", "server_down", fields);
        note(`${server.name}: ${text}`);
        writeStatus();
    };

    const scheduleRestart = (server) => {
        if (Date.now() - server.startedAt >= STABLE_AFTER_MS) server.backoff = RESTART_FIRST_MS;
        const delay = server.backoff;
        server.backoff = Math.min(RESTART_MOST_MS, Math.max(RESTART_FIRST_MS, 2 * delay));
        server.restartTimer = setTimeout(() => {
            server.restartTimer = undefined;
            connectServer(server);
        }, delay);
        return delay;
    };

    const connectServer = async (server) => {
        const attempt = (server.attempts = (server.attempts ?? 0) + 1);
        server.startedAt = Date.now();
        server.backoff ??= RESTART_FIRST_MS;
        const current = () => !stopping && server.attempts === attempt;
        let connection;
        try {
            connection = new ServerConnection(readEntry(server.entry), { closeGraceMs: CLOSE_GRACE_MS });
            server.connection = connection;
            connection.onclose = () => {
                if (!current() || server.state.status !== "up") return;
                markDown(server, connection.closedText(), true);
                // A server that closed its end but lingers must not outlive its successor.
                connection.close();
            };
            const limit = connection.runner ? DOWNLOAD_ALLOWANCE_MS : CONNECT_TIMEOUT_MS;
            await connection.connect(limit);
            const tools = await connection.listTools(limit);
            if (!current()) return;
            server.state = { status: "up", tools: tools.map((tool) => tool?.name).filter((n) => typeof n === "string") };
            logEvent("info", "server_up", { server: server.name, tools: server.state.tools.length });
            writeStatus();
        } catch (error) {
            connection?.close();
            if (!current()) return;
            const unusableEntry = error instanceof EntryError || !connection;
            markDown(server, unusableEntry ? error.message : connection.describe(error), !unusableEntry);
        }
    };

    const timer = setInterval(writeStatus, STATUS_INTERVAL_MS);
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        clearInterval(timer);
        for (const server of servers) clearTimeout(server.restartTimer);
        await Promise.all(servers.map((server) => server.connection?.close()));
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    stopWhenOwnerEnds(stop);

    writeStatus();
    logEvent("info", "started", { pid: process.pid, servers: servers.length });
    logEvent("warn", "relay_unavailable");
    note(RELAY_TEXT);
    await Promise.all(servers.map(connectServer));
}

// The application holds the other end of a pipe on our standard input and never writes to
// it: the pipe reaches its end once the application is gone, however it ended (a crash
// included), and we stop as on SIGTERM. Started any other way (a terminal, the null device)
// standard input is no pipe and tells nothing.
function stopWhenOwnerEnds(stop) {
    let isPipe = false;
    try {
        isPipe = fstatSync(0).isFIFO();
    } catch {
        // no standard input at all
    }
    if (!isPipe) return;
    process.stdin.on("end", stop);
    process.stdin.on("error", stop);
    process.stdin.resume();
}
