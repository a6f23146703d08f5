#!/usr/bin/env node
// The bridge agent's command line: run, inspect, call, init --machine NAME,
// pubkey --machine NAME. Secrets reach it only through stdin and the configuration file.
import { call, inspect } from "./oneshot.mjs";
import { run } from "./run.mjs";
import { init, pubkey } from "./devicekey.mjs";
import { note } from "./output.mjs";

const commands = { run, inspect, call, init, pubkey };
const [subcommand, ...rest] = process.argv.slice(2);
const command = Object.hasOwn(commands, subcommand) ? commands[subcommand] : undefined;
if (!command) {
    note("Usage: cli.mjs run | inspect | call | init --machine NAME | pubkey --machine NAME");
    process.exit(2);
}
try {
    await command(rest);
} catch (error) {
    note(error instanceof Error ? error.message : String(error));
    process.exit(1);
}
