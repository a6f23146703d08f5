// Where the configuration and the state folder are; the application always passes both.
import { homedir } from "node:os";
import { join } from "node:path";

const fromEnvironment = (name) => {
    const value = process.env[name];
    return value === undefined || value === "" ? undefined : value;
};

export function configPath() {
    return fromEnvironment("TARN_WICK_CONFIG") ?? join(homedir(), ".config", "tarn-wick", "config.json");
}

export function stateDirectory() {
    const overridden = fromEnvironment("TARN_WICK_STATE_DIR");
    if (overridden) return overridden;
    const stateHome = fromEnvironment("XDG_STATE_HOME") ?? join(homedir(), ".local", "state");
    return join(stateHome, "tarn-wick");
}
