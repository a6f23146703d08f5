#!/usr/bin/env node
// The bridge agent's command line: run, inspect, call, init --machine NAME,
// pubkey --machine NAME. Secrets reach it only through stdin and the configuration file.
// Each command loads only its own modules: the short commands are started often.
import { note } from "./output.mjs";

const commands = {
    run: async () => (await import("./run.mjs")).run,
    inspect: async () => (await import("./oneshot.mjs")).inspect,
    call: async () => (await import("./oneshot.mjs")).call,
    init: async () => (await import("./devicekey.mjs")).init,
    pubkey: async () => (await import("./devicekey.mjs")).pubkey,
};
const [subcommand, ...rest] = process.argv.slice(2);
const load = Object.hasOwn(commands, subcommand) ? commands[subcommand] : undefined;
if (!load) {
    note("Usage: cli.mjs run | inspect | call | init --machine NAME | pubkey --machine NAME");
    process.exit(2);
}
try {
    const command = await load();
    await command(rest);
} catch (error) {
    note(error instanceof Error ? error.message : String(error));
    process.exit(1);
}
